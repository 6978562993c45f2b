#include "library/import.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "files/bank_files.h"
#include "library/sql.h"

namespace library {

namespace {

namespace fs = std::filesystem;

bool library_file(const fs::path& path)
{
    const std::string ext = path.extension().string();
    return strcasecmp(ext.c_str(), ".syx") == 0 || strcasecmp(ext.c_str(), ".pch") == 0;
}

// The files that `path` names: itself, or for a folder its .syx and .pch
// files at any depth, in name order.
bool files_of(const std::string& path, std::vector<std::string>& files, std::string& error)
{
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        files.push_back(path);
        return true;
    }
    std::vector<std::string> found;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && library_file(it->path()))
            found.push_back(it->path().string());
    if (ec) {
        error = path + ": " + ec.message();
        return false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

// Adds the snapshots of one file inside the open transaction, all or none
// of them. False with `error` set.
bool add_file(Library& lib, const std::string& path, const std::vector<Image>& images, const Digest& sha,
              std::vector<Added>& added, std::string& error)
{
    if (!lib.savepoint()) {
        error = path + ": not imported: " + lib.error();
        return false;
    }
    const int64_t taken = std::time(nullptr);
    for (const Image& image : images) {
        Added one;
        if (!add_snapshot(lib, image, {Source::Kind::file, path, sha}, taken, "", one, error)) {
            lib.rollback_to_savepoint();
            error = path + ": not imported: " + error;
            return false;
        }
        added.push_back(one);
    }
    if (!lib.release_savepoint()) {
        error = path + ": not imported: " + lib.error();
        return false;
    }
    return true;
}

} // namespace

bool import_files(Library& lib, const std::vector<std::string>& paths, const std::function<bool()>& stopped,
                  const std::function<void(const Imported&)>& told)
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
            refuse(p.path, p.path + ": not imported: " + why);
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
        std::vector<std::string> files;
        std::string error;
        if (!files_of(given, files, error))
            refuse(given, error);
        for (const std::string& path : files) {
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
                    refuse(path, path + ": not imported: " + lib.error());
                    continue;
                }
                began = std::chrono::steady_clock::now();
            }
            const Digest sha = sha256(content.data(), content.size());
            if (const std::optional<int64_t> held = snapshot_of_file(lib, sha)) {
                pending.push_back({Imported::Fate::held, path, *held, *held, 0, 0, ""});
                continue;
            }
            std::vector<Added> added;
            if (!add_file(lib, path, images, sha, added, error)) {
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
