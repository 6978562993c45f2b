// A library in memory for the browser's model: rows matched by a name
// substring (the real grammar is the library's), labels, snapshots and the
// working bank's log, with a switch that makes every write fail.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "browse/store.h"

namespace fake {

// A program known by its first byte. Byte 20 is that byte xor 0x55, so 0x10 gives 0x45 there, and
// the rest stay zero. Equal `first` means equal bytes, so a test can name a program by one number.
inline program::Bytes program_with(unsigned char first)
{
    program::Bytes b{};
    b[0] = first;
    b[20] = static_cast<unsigned char>(first ^ 0x55);
    return b;
}

struct Store : browse::Store {
    std::vector<browse::ProgramRow> rows;
    std::vector<browse::SnapshotRow> snaps;
    // Bank @n is images[n - 1]. explore() adds an image without a row in `snaps`, so the two
    // vectors may differ in length and a place in one is no place in the other.
    std::vector<program::Image> images; // snapshot i + 1
    browse::Working kept;
    std::vector<browse::GenerationRow> gens; // newest first
    std::vector<browse::Breeding> asked;     // each explore asked for
    bool fail_writes = false;
    int writes = 0;

    Store()
    {
        for (int i = 0; i < 5; ++i) {
            browse::ProgramRow r;
            r.id = 100 + i;
            r.bytes = program_with(static_cast<unsigned char>(0x10 + i));
            r.name = i == 0 ? "warm pad" : i == 1 ? "warm strings" : i == 2 ? "brass" : "";
            rows.push_back(r);
        }
        for (int n = 0; n < 2; ++n) {
            program::Image image{};
            for (int p = 0; p < 64; ++p) {
                // Bank @1 repeats 0x10, 0x11, 0x12 from slot 11 on and @2 starts one further,
                // 0x11, 0x12, 0x10. The programs 0x13 and 0x14 are thus in the library but in no
                // slot, which the refusal tests need.
                const program::Bytes b = program_with(static_cast<unsigned char>(0x10 + (p + n) % 3));
                std::copy(b.begin(), b.end(), program::program_at(image, p).begin());
            }
            program::mend_checksum(image);
            images.push_back(image);
            snaps.push_back({n + 1, 1700000000 + n, "file.syx", ""});
        }
    }

    std::optional<std::vector<browse::ProgramRow>> programs(const std::string& filter, browse::Sort,
                                                            const program::Bytes&, std::string& why) override
    {
        // nullopt says the filter is wrong; an empty vector says that no row matches. Callers must
        // keep the two apart.
        if (filter == "(")
            return why = "a filter that does not parse", std::nullopt;
        std::vector<browse::ProgramRow> out;
        for (const auto& r : rows)
            if (r.name.find(filter) != std::string::npos)
                out.push_back(r);
        return out;
    }
    std::vector<browse::SnapshotRow> snapshots() override { return snaps; }
    std::vector<browse::HistoryRow> history(int slot) override
    {
        std::vector<browse::HistoryRow> out;
        for (size_t i = 0; i < images.size(); ++i) {
            browse::HistoryRow h;
            h.snapshot = static_cast<int64_t>(i + 1);
            const program::View v = program::program_at(images[i], program::slot_index(slot));
            std::copy(v.begin(), v.end(), h.bytes.begin());
            out.push_back(h);
        }
        return out;
    }
    std::optional<browse::ProgramRow> program(const program::Bytes& bytes) override
    {
        for (const auto& r : rows)
            if (r.bytes == bytes)
                return r;
        return std::nullopt;
    }
    bool read_bank(const std::string& ref, program::Image& image, std::string& why) override
    {
        // "@" alone is the newest bank and "@2" the second. A reference without the sign ends up
        // as 0, which the next line refuses together with numbers past the end.
        const size_t n = ref == "@" ? images.size() : ref.size() > 1 && ref[0] == '@' ? std::stoul(ref.substr(1)) : 0;
        if (n == 0 || n > images.size())
            return why = "no bank " + ref, false;
        image = images[n - 1];
        return true;
    }
    // Each method that changes the library asks here before it touches anything, so a refused
    // write leaves the rows, banks and log as they were.
    bool write(std::string& why)
    {
        if (fail_writes)
            return why = "the library is read-only", false;
        ++writes;
        return true;
    }
    // Points into `rows`, so it holds only until that vector grows; null for a program the library
    // does not have, which name(), tag() and note() pass over and still report success.
    browse::ProgramRow* row(const program::Bytes& b)
    {
        for (auto& r : rows)
            if (r.bytes == b)
                return &r;
        return nullptr;
    }
    bool name(const program::Bytes& b, const std::string& text, std::string& why) override
    {
        if (!write(why))
            return false;
        if (auto* r = row(b))
            r->name = text;
        return true;
    }
    bool tag(const program::Bytes& b, const std::string& t, bool add, std::string& why) override
    {
        if (!write(why))
            return false;
        if (auto* r = row(b))
            r->tags = add ? t : "";
        return true;
    }
    bool note(const program::Bytes& b, const std::string& text, std::string& why) override
    {
        if (!write(why))
            return false;
        if (auto* r = row(b))
            r->note = text;
        return true;
    }
    bool keep(const program::Image& image, const std::string& note, int64_t& id, std::string& why,
              const std::string&) override
    {
        if (!write(why))
            return false;
        images.push_back(image);
        id = static_cast<int64_t>(images.size());
        snaps.push_back({id, 0, "browse", note});
        return true;
    }
    std::vector<browse::GenerationRow> generations() override { return gens; }
    // A generation: the parents (for pick, the chosen slots of `from`) in
    // slots 11 on, every other slot a program new to the library.
    bool explore(const browse::Breeding& ask, int64_t& id, std::string& why) override
    {
        if (!write(why))
            return false;
        asked.push_back(ask);
        std::vector<program::Bytes> parents = ask.parents;
        // Pick and drop are answered alike: the slots asked for are copied out of bank `from`,
        // which counts from 1, and join the parents.
        if (ask.how != browse::Breeding::How::explore)
            for (int n : ask.slots) {
                const program::View v = program::program_at(images[static_cast<size_t>(ask.from - 1)],
                                                             program::slot_index(n));
                program::Bytes b{};
                std::copy(v.begin(), v.end(), b.begin());
                parents.push_back(b);
            }
        program::Image image{};
        for (int p = 0; p < 64; ++p) {
            // The filler is numbered by the banks held before this one: 0x82 for the first
            // generation, 0x83 for the next, well away from the rows' 0x10 to 0x14.
            const program::Bytes b = p < static_cast<int>(parents.size())
                                         ? parents[static_cast<size_t>(p)]
                                         : program_with(static_cast<unsigned char>(0x80 + images.size()));
            std::copy(b.begin(), b.end(), program::program_at(image, p).begin());
        }
        program::mend_checksum(image);
        images.push_back(image);
        id = static_cast<int64_t>(images.size());
        gens.insert(gens.begin(), {id, "@" + std::to_string(id) + " bred"});
        return true;
    }
    browse::Working load_working() override { return kept; }
    bool save_step(int at, const browse::Step* step, std::string& why) override
    {
        if (!write(why))
            return false;
        // A step is written at index `at`, and what lay from there on is dropped: with 5 steps and
        // `at` 3, the log ends up with 4. A null step only moves the position, which leaves undone
        // steps there to redo.
        if (step != nullptr) {
            kept.steps.resize(static_cast<size_t>(at));
            kept.steps.push_back(*step);
        }
        kept.at = at;
        return true;
    }
};

} // namespace fake
