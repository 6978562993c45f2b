/*
 * Serves the browser's rows, labels, snapshots and working-bank log from a library file, turning
 * the library's row types into the browser's own. open_library opens the file twice where it can:
 * a reader that answers at once and a writer whose check runs meanwhile. Both go to one
 * LibraryStore, which moves over to the writer once checked() has found the check passed. Program
 * rows are cached in the order last asked for; setting a label or keeping a snapshot drops that
 * cache.
 */
#include "browse/library_store.h"

#include <ctime>
#include <future>

#include "explore/generation.h"
#include "library/by_bytes.h"
#include "library/query.h"
#include "library/refs.h"
#include "library/working.h"

namespace browse {

namespace {

library::Query::Sort sort_of(Sort s)
{
    switch (s) {
    case Sort::name: return library::Query::Sort::name;
    case Sort::first_seen: return library::Query::Sort::first_seen;
    case Sort::most_used: return library::Query::Sort::most_used;
    case Sort::nearest: return library::Query::Sort::nearest;
    }
    return library::Query::Sort::name;
}

// The comma goes in only once `out` holds something, so {"a", "b"} gives "a,b" and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& tags)
{
    std::string out;
    for (const std::string& t : tags)
        out += (out.empty() ? "" : ",") + t;
    return out;
}

class LibraryStore : public Store {
public:
    // Reads go to `reader` until the first change; `writer`, when the
    // library may be written, has its check running meanwhile.
    LibraryStore(std::unique_ptr<library::Library> reader, std::unique_ptr<library::Library> writer,
                 std::string refused)
        : lib_(std::move(reader)), writer_(std::move(writer)), refused_(std::move(refused))
    {
        // The future is kept in check_, and checked() collects it at the first change. Without a
        // writer it stays invalid, and refused_ alone decides whether a change is taken.
        if (writer_)
            check_ = writer_->start_check();
    }

    // Every row is read once for an order and kept: a filter narrows the
    // rows kept, so a key typed in it reads nothing again.
    std::optional<std::vector<ProgramRow>> programs(const std::string& filter, Sort sort, const program::Bytes& near,
                                                    std::string& why) override
    {
        const std::vector<std::string> terms = library::query_terms(filter);
        const std::optional<library::Query> q = library::parse_query(terms, why);
        if (!q)
            return std::nullopt;
        const library::Query::Sort order = sort_of(sort);
        // The rows are read again only for another order or, when sorted by nearest, for another
        // program to measure from. In the other orders a new `near` changes nothing, so the kept
        // rows still serve.
        if (!kept_ || kept_sort_ != order || (order == library::Query::Sort::nearest && kept_near_ != near)) {
            library::Query every;
            every.sort = order;
            every.near = near;
            // Cleared before the read, which writes straight into rows_: if it fails, the next
            // call must read again and not filter what the failure left there.
            kept_ = false;
            if (!library::programs(*lib_, every, rows_, why))
                return std::nullopt;
            kept_ = true;
            kept_sort_ = order;
            kept_near_ = near;
        }
        // Room for every row, of which only the pages the matches fill are
        // touched: growing it would hold two copies at once.
        std::vector<ProgramRow> out;
        out.reserve(rows_.size());
        for (const library::ProgramRow& r : rows_)
            if (library::matches(*q, r))
                out.push_back(ProgramRow{r.id, r.bytes, r.name.value_or(std::string()), joined(r.tags), r.note,
                                         r.snapshots, r.slots, r.first_seen.value_or(0), r.same_sound.has_value()});
        return out;
    }

    void forget() override { kept_ = false; }

    std::vector<SnapshotRow> snapshots() override
    {
        // A failed read gives an empty list, the same as a library without snapshots; the reason
        // is not passed on, as this call has no way to return it.
        std::vector<library::SnapshotRow> rows;
        std::string why;
        std::vector<SnapshotRow> out;
        if (library::snapshots(*lib_, rows, why))
            for (const auto& r : rows)
                out.push_back(SnapshotRow{r.id, r.taken, r.source, r.note});
        return out;
    }

    std::vector<HistoryRow> history(int slot) override
    {
        std::vector<library::HistoryRow> rows;
        std::string why;
        std::vector<HistoryRow> out;
        if (library::history(*lib_, slot, rows, why))
            for (const auto& r : rows)
                out.push_back(HistoryRow{r.snapshot, r.taken, r.program,
                                         library::program_bytes(*lib_, r.program).value_or(program::Bytes{}),
                                         r.name.value_or("")});
        return out;
    }

    // Looks one program up by its bytes. Only the id, name, tags and note are filled in; the
    // counts and the first-seen time keep their defaults, so the row serves for labels and not as
    // a full list row.
    std::optional<ProgramRow> program(const program::Bytes& bytes) override
    {
        std::string why;
        const std::optional<library::Labels> l = library::labels_of(*lib_, bytes, why);
        if (!l)
            return std::nullopt;
        ProgramRow r;
        r.id = l->id;
        r.bytes = bytes;
        r.name = l->name.value_or("");
        r.tags = l->tags;
        r.note = l->note;
        return r;
    }

    bool read_bank(const std::string& ref, program::Image& image, std::string& why) override
    {
        return library::read_bank_ref(ref, image, why);
    }

    std::vector<GenerationRow> generations() override
    {
        std::vector<GenerationRow> out;
        std::string error;
        const std::vector<int64_t> ids = library::generations(*lib_);
        // Walked backwards, so the last id the library gives comes first in the browser's list. A
        // generation whose lineage cannot be read is left out.
        for (auto id = ids.rbegin(); id != ids.rend(); ++id)
            if (const std::optional<library::Lineage> g = library::lineage_of(*lib_, *id, error))
                out.push_back(GenerationRow{*id, explore::described(*id, *g)});
        return out;
    }

    bool explore(const Breeding& ask, int64_t& snapshot, std::string& why) override
    {
        explore::Ask a;
        a.method = ask.how == Breeding::How::pick   ? explore::Method::pick
                   : ask.how == Breeding::How::drop ? explore::Method::drop
                                                    : explore::Method::mutate;
        a.parents = ask.parents;
        a.chosen = ask.slots;
        // Pick and drop work on the slots of an existing generation, named as a reference: `from`
        // 12 becomes "@12". Exploring starts from the parents and leaves it unset.
        if (ask.how != Breeding::How::explore)
            a.from = "@" + std::to_string(ask.from);
        a.seed = explore::fresh_seed();
        explore::Made made;
        if (explore::make(*lib_, a, static_cast<int64_t>(time(nullptr)), made, why) != 0)
            return false;
        snapshot = made.added.snapshot;
        return true;
    }

    bool name(const program::Bytes& b, const std::string& text, std::string& why) override
    {
        if (!checked(why))
            return false;
        kept_ = false;
        return library::set_label(*lib_, b, library::Labelling::name, text, why);
    }
    bool tag(const program::Bytes& b, const std::string& t, bool add, std::string& why) override
    {
        if (!checked(why))
            return false;
        kept_ = false;
        return library::set_label(*lib_, b, add ? library::Labelling::tag : library::Labelling::untag, t, why);
    }
    bool note(const program::Bytes& b, const std::string& text, std::string& why) override
    {
        if (!checked(why))
            return false;
        kept_ = false;
        return library::set_label(*lib_, b, library::Labelling::note, text, why);
    }

    bool keep(const program::Image& image, const std::string& note, int64_t& snapshot, std::string& why,
              const std::string& route) override
    {
        if (!checked(why))
            return false;
        // The snapshot is added inside one transaction, so it is either kept whole or, on a
        // failure in adding or committing, rolled back.
        if (!lib_->begin()) {
            why = lib_->error();
            return false;
        }
        library::Added added;
        // An empty route marks a bank that came from the browser itself; otherwise the source is
        // the instrument, and the route is recorded with it.
        const library::Source source = route.empty()
                                           ? library::Source{library::Source::Kind::file, "orvek browse", std::nullopt}
                                           : library::Source{library::Source::Kind::instrument, route, std::nullopt};
        if (!library::add_snapshot(*lib_, image, source, static_cast<int64_t>(time(nullptr)), note, added, why) ||
            !lib_->commit()) {
            // add_snapshot gives its own reason, but a failed commit leaves `why` empty, so the
            // library's error is fetched, and that before the rollback uses the same connection.
            if (why.empty())
                why = lib_->error();
            lib_->rollback();
            return false;
        }
        kept_ = false;
        snapshot = added.snapshot;
        return true;
    }

    // Gives the saved log back as the browser's steps. If it cannot be read, the result has no
    // steps, and start() then goes on as with a new library.
    Working load_working() override
    {
        library::WorkingLog log;
        std::string why;
        Working w;
        if (!library::load_working(*lib_, log, why))
            return w;
        for (auto& s : log.steps)
            w.steps.push_back(Step{s.image, s.opened, std::move(s.what)});
        w.at = log.at;
        return w;
    }

    bool save_step(int at, const Step* step, std::string& why) override
    {
        if (!checked(why))
            return false;
        // No step means that only the position in the log moves, as undo and redo ask; with a
        // step, that step is written at `at`.
        if (step == nullptr)
            return library::save_working(*lib_, at, nullptr, why);
        const library::WorkingStep s{step->image, step->opened, step->what};
        return library::save_working(*lib_, at, &s, why);
    }

private:
    // Whether the library may be changed: the first time, once its check
    // has found it sound, every read and write goes to the writer.
    bool checked(std::string& why)
    {
        // get() waits for the check to end and leaves the future invalid, so this block runs once
        // at most. On "ok" the writer takes the reader's place, which closes the reader; otherwise
        // refused_ is set and turns down later changes too. The path is read before writer_ is
        // reset.
        if (check_.valid()) {
            const std::string result = check_.get();
            if (result == "ok")
                lib_ = std::move(writer_);
            else
                refused_ = writer_->path() + ": a damaged library (" + result + "); left untouched";
            writer_.reset();
        }
        if (refused_.empty())
            return true;
        why = refused_;
        return false;
    }

    std::unique_ptr<library::Library> lib_;
    // Must stay declared before check_: members are destroyed in reverse order, so the future goes
    // first while the connection it works on is still open.
    std::unique_ptr<library::Library> writer_;
    std::future<std::string> check_;   // on writer_'s connection: ended before it closes
    std::string refused_;              // why no change is taken, when none is
    std::vector<library::ProgramRow> rows_;   // every row, in the order kept
    bool kept_ = false;
    library::Query::Sort kept_sort_ = library::Query::Sort::id;
    program::Bytes kept_near_{};
};

} // namespace

// The first frame is drawn from a connection that reads, while the one
// that writes has its check on a thread of its own.
std::unique_ptr<Store> open_library(const std::string& path, bool& writable, std::string& why)
{
    std::string error;
    // Check::later makes the open return without waiting for the check; the LibraryStore
    // constructor starts it.
    std::unique_ptr<library::Library> writer =
        library::Library::open(path, library::Access::write, error, nullptr, library::Check::later);
    // Tells only that the file opened for writing. A check that fails later still makes checked()
    // refuse the changes.
    writable = writer != nullptr;
    std::string read_error;
    std::unique_ptr<library::Library> reader = library::Library::open(path, library::Access::read, read_error);
    if (!reader && !writer) {
        why = error;
        return nullptr;
    }
    // The writer then takes the reader's place as lib_. With no second connection and no refusal
    // text, checked() allows changes from the start.
    if (!reader) // still to be made: nothing in it to check
        return std::make_unique<LibraryStore>(std::move(writer), nullptr, std::string());
    // The same text goes to the caller and into the store, so a library opened only for reading
    // refuses a change with the reason its opening for writing failed.
    why = writable ? std::string() : error;
    return std::make_unique<LibraryStore>(std::move(reader), std::move(writer), why);
}

} // namespace browse
