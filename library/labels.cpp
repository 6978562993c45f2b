/*
 * Turns a program reference into an id the library holds, and writes a program's name, note or
 * tags. Callers resolve the reference first and pass the id on to the labelling, which does its
 * work in one transaction and rolls it back on failure.
 */
#include "library/labels.h"

#include "library/refs.h"
#include "library/sql.h"

namespace library {

std::optional<int64_t> library_program(Library& lib, const std::string& ref, std::string& error)
{
    ProgramRef program;
    if (!read_program_ref(&lib, ref, program, error))
        return std::nullopt;
    // A reference can resolve to a program that the library does not hold, so the id counts only
    // once a row is found for it.
    Statement s = lib.prepare(sql::PROGRAM_BYTES);
    s.bind(1, program.id);
    if (!s.step()) {
        error = s.failed() ? lib.error() : ref + ": its program " + id_text(program.id) + " is not in the library";
        return std::nullopt;
    }
    return program.id;
}

bool label(Library& lib, int64_t id, Label what, const std::vector<std::string>& words, std::string& error)
{
    if (!lib.begin()) {
        error = lib.error();
        return false;
    }
    bool ok = true;
    switch (what) {
    case Label::name:
    case Label::clear_name: {
        Statement s = lib.prepare(sql::SET_NAME);
        s.bind(1, id);
        if (what == Label::name)
            s.bind(2, words.at(0));
        else
            s.bind_null(2);
        s.step();
        // The holder of the name is looked up while the transaction is still open; the rollback
        // comes last.
        if (s.code() == SQLITE_CONSTRAINT_UNIQUE) {
            Statement other = lib.prepare(sql::PROGRAM_BY_NAME);
            other.bind(1, words[0]);
            error = words[0] + ": already the name of " + (other.step() ? id_text(other.integer(0)) : "a program");
            lib.rollback();
            return false;
        }
        ok = !s.failed();
        break;
    }
    case Label::note: {
        Statement s = lib.prepare(sql::SET_NOTE);
        s.bind(1, id).bind(2, words.at(0));
        s.step();
        ok = !s.failed();
        break;
    }
    case Label::tag:
    case Label::untag:
        for (const std::string& tag : words) {
            Statement s = lib.prepare(what == Label::tag ? sql::ADD_TAG : sql::REMOVE_TAG);
            s.bind(1, id).bind(2, tag);
            s.step();
            ok = ok && !s.failed();
        }
        break;
    }
    // The commit is tried only when each statement went through. The error is read before the
    // rollback, which could replace it.
    if (!ok || !lib.commit()) {
        error = lib.error();
        lib.rollback();
        return false;
    }
    return true;
}

} // namespace library
