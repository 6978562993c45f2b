/*
 * Turns a program's bytes into its id with program_id and uses that id to read or write what the
 * library keeps of the program. The readers answer nothing when there is no usable row, and
 * set_label puts the program in first so that its label has a program to belong to.
 */
#include "library/by_bytes.h"

#include <algorithm>

#include "library/refs.h"
#include "library/sql.h"

namespace library {

std::optional<Labels> labels_of(Library& lib, const ProgramBytes& bytes, std::string& error)
{
    Labels l;
    l.id = program_id(bytes);
    Statement s = lib.prepare(sql::PROGRAM_LABELS);
    s.bind(1, l.id);
    // step() is false both for no row and for a failed read; failed() tells them apart, so `error`
    // is left alone for a program not held.
    if (!s.step()) {
        if (s.failed())
            error = lib.error();
        return std::nullopt;
    }
    if (!s.null(0))
        l.name = s.text(0);
    l.note = s.text(1);
    if (!s.null(2))
        l.tags = s.text(2);
    return l;
}

std::optional<ProgramBytes> program_bytes(Library& lib, int64_t id)
{
    Statement s = lib.prepare(sql::PROGRAM_BYTES);
    s.bind(1, id);
    if (!s.step() || s.blob(0).size() != PROGRAM_BYTES)
        return std::nullopt;
    ProgramBytes b;
    std::copy(s.blob(0).begin(), s.blob(0).end(), b.begin());
    return b;
}

bool set_label(Library& lib, const ProgramBytes& bytes, Labelling what, const std::string& text, std::string& error)
{
    // The text is checked before the transaction opens; a note takes any text.
    if (what == Labelling::name ? !valid_name(text, error) : what == Labelling::note ? false : !valid_tag(text, error))
        return false;
    const int64_t id = program_id(bytes);
    if (!lib.begin()) {
        error = lib.error();
        return false;
    }
    Statement insert = lib.prepare(sql::INSERT_PROGRAM);
    insert.bind(1, id).bind_blob(2, bytes);
    insert.step();
    bool ok = !insert.failed();
    if (ok) {
        const char* text_sql = what == Labelling::name   ? sql::SET_NAME
                               : what == Labelling::note ? sql::SET_NOTE
                               : what == Labelling::tag  ? sql::ADD_TAG
                                                     : sql::REMOVE_TAG;
        Statement s = lib.prepare(text_sql);
        s.bind(1, id).bind(2, text);
        s.step();
        // The rollback also undoes the insert above, so a refused name does not leave a new
        // program behind.
        if (s.code() == SQLITE_CONSTRAINT_UNIQUE) {
            error = text + ": already the name of another program";
            lib.rollback();
            return false;
        }
        ok = !s.failed();
    }
    if (!ok || !lib.commit()) {
        error = lib.error();
        lib.rollback();
        return false;
    }
    return true;
}

} // namespace library
