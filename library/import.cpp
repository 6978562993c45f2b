#include "library/import.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "files/bank_files.h"
#include "files/walk.h"
#include "library/sql.h"
#include "text/quote.h"

namespace library {

namespace {

// Adds the snapshots of one file inside the open transaction, all or none
// of them. False with `error` set.
bool add_file(Library& lib, const std::string& path, const std::vector<Image>& images, const Digest& sha,
              Source::Kind kind, int64_t taken,
              std::vector<Added>& added, std::string& error)
{
    if (!lib.savepoint()) {
        error = text::listed(path) + ": not imported: " + lib.error();
        return false;
    }
    for (const Image& image : images) {
        Added one;
        if (!add_snapshot(lib, image, {kind, path, sha}, taken, "", one, error)) {
            lib.rollback_to_savepoint();
            error = text::listed(path) + ": not imported: " + error;
            return false;
        }
        added.push_back(one);
    }
    if (!lib.release_savepoint()) {
        error = text::listed(path) + ": not imported: " + lib.error();
        return false;
    }
    return true;
}

} // namespace

bool import_files(Library& lib, const std::vector<std::string>& paths, bool instrument,
                  const std::function<bool()>& stopped, const std::function<void(const Imported&)>& told)
{
    // Files go in by batches of one transaction, each file under a savepoint
    // of its own: a failed file leaves the others, and a crash loses at most
    // the batch, whose files are told only once it is committed. A commit
    // writes every page the batch touched, so batches grow, from a first one
    // soon done to a few seconds.
    auto batch = std::chrono::milliseconds(50);
    constexpr auto LONGEST_BATCH = std::chrono::milliseconds(2000);
    std::vector<Imported> pending;
    auto began = std::chrono::steady_clock::now();
    auto refuse = [&](const std::string& path, const std::string& error) {
        told({Imported::Fate::refused, path, 0, 0, 0, 0, error});
    };
    // Every pending file refused with `why`: its batch did not stay.
    auto lose_batch = [&](const std::string& why) {
        for (const Imported& p : pending)
            refuse(p.path, text::listed(p.path) + ": not imported: " + why);
        pending.clear();
    };
    auto commit = [&] {
        if (!lib.in_transaction()) {
            if (!pending.empty())
                lose_batch(lib.error());
            return;
        }
        if (!lib.commit()) {
            const std::string why = lib.error();
            lib.rollback();
            lose_batch(why);
            return;
        }
        for (const Imported& p : pending)
            told(p);
        pending.clear();
    };
    for (const std::string& given : paths) {
        std::string error;
        const files::Walk walk = files::bank_files(given);
        for (const std::string& problem : walk.problems)
            refuse(given, problem);
        for (const std::string& path : walk.files) {
            if (stopped()) {
                commit();
                return false;
            }
            std::string content;
            std::vector<Image> images;
            if (!files::read_banks(path, content, images, error)) {
                refuse(path, error);
                continue;
            }
            if (!lib.in_transaction()) {
                if (!lib.begin()) {
                    refuse(path, text::listed(path) + ": not imported: " + lib.error());
                    continue;
                }
                began = std::chrono::steady_clock::now();
            }
            const Digest sha = sha256(content.data(), content.size());
            if (const std::optional<int64_t> held = snapshot_of_file(lib, sha)) {
                pending.push_back({Imported::Fate::held, path, *held, *held, 0, 0, ""});
                continue;
            }
            // The instrument's memory, as a dated receive kept it: taken when
            // the file was last written.
            int64_t taken = std::time(nullptr);
            struct stat st {};
            if (instrument && path != "-" && stat(path.c_str(), &st) == 0)
                taken = st.st_mtime;
            std::vector<Added> added;
            if (!add_file(lib, path, images, sha, instrument ? Source::Kind::instrument : Source::Kind::file, taken,
                          added, error)) {
                refuse(path, error);
                // A full disk may take the whole transaction with it.
                if (!lib.in_transaction())
                    lose_batch(lib.error());
                continue;
            }
            int fresh = 0;
            for (const Added& a : added)
                fresh += a.new_programs;
            pending.push_back({Imported::Fate::kept, path, added.front().snapshot, added.back().snapshot,
                               static_cast<int>(added.size()), fresh, ""});
            if (std::chrono::steady_clock::now() - began >= batch) {
                commit();
                batch = std::min(2 * batch, LONGEST_BATCH);
            }
        }
    }
    commit();
    return true;
}

} // namespace library
