// Every SQL text of the library, and its schema with the steps that make
// each version from the one before. Values reach these statements only as
// bound parameters.
#pragma once

#include <cstdint>

namespace library::sql {

// "ORVK": what marks an SQLite file as a library.
constexpr int32_t APPLICATION_ID = 0x4F52564B;

// MIGRATIONS[v] makes version v + 1 from version v and sets PRAGMA
// user_version to it; the schema's version is their count. A library opened
// must hold exactly what they make for its version, and runs with triggers
// and views off: tables and indexes only.
constexpr const char* MIGRATIONS[] = {
    // 1: the tables.
    "CREATE TABLE image ("
    "  id INTEGER PRIMARY KEY,"
    "  sha256 BLOB NOT NULL UNIQUE,"
    "  bytes BLOB NOT NULL CHECK (length(bytes) = 1634));"
    "CREATE TABLE snapshot ("
    "  id INTEGER PRIMARY KEY,"
    "  taken INTEGER NOT NULL,"
    "  kind TEXT NOT NULL CHECK (kind IN ('file', 'instrument')),"
    "  source TEXT NOT NULL,"
    "  file_sha256 BLOB,"
    "  image INTEGER NOT NULL REFERENCES image (id),"
    "  new_programs INTEGER NOT NULL,"
    "  note TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE program ("
    "  id INTEGER PRIMARY KEY,"
    "  bytes BLOB NOT NULL CHECK (length(bytes) = 21),"
    "  name TEXT,"
    "  note TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE slot ("
    "  snapshot INTEGER NOT NULL REFERENCES snapshot (id),"
    "  number INTEGER NOT NULL CHECK (number BETWEEN 11 AND 88),"
    "  program INTEGER NOT NULL REFERENCES program (id),"
    "  PRIMARY KEY (snapshot, number)) WITHOUT ROWID;"
    "CREATE TABLE tag ("
    "  program INTEGER NOT NULL REFERENCES program (id),"
    "  tag TEXT NOT NULL,"
    "  PRIMARY KEY (program, tag)) WITHOUT ROWID;"
    // Unique among the named programs only: no entry for each unnamed one.
    "CREATE UNIQUE INDEX program_name ON program (name) WHERE name IS NOT NULL;"
    "PRAGMA application_id = 1330796107;"   // APPLICATION_ID, 0x4F52564B
    "PRAGMA user_version = 1;",
    // 2: the lookup of a file's bytes.
    "CREATE INDEX snapshot_file ON snapshot (file_sha256);"
    "PRAGMA user_version = 2;",
    // 3: the explorer's generations: a kind of snapshot of their own, and
    // their lineage. The snapshots and their slots are made anew with every
    // row, as a table's CHECK cannot be changed in place.
    "CREATE TEMP TABLE old_slot AS SELECT * FROM slot;"
    "CREATE TEMP TABLE old_snapshot AS SELECT * FROM snapshot;"
    "DROP TABLE slot;"
    "DROP TABLE snapshot;"
    "CREATE TABLE snapshot ("
    "  id INTEGER PRIMARY KEY,"
    "  taken INTEGER NOT NULL,"
    "  kind TEXT NOT NULL CHECK (kind IN ('file', 'instrument', 'explore')),"
    "  source TEXT NOT NULL,"
    "  file_sha256 BLOB,"
    "  image INTEGER NOT NULL REFERENCES image (id),"
    "  new_programs INTEGER NOT NULL,"
    "  note TEXT NOT NULL DEFAULT '');"
    "INSERT INTO snapshot SELECT * FROM old_snapshot ORDER BY id;"
    "CREATE INDEX snapshot_file ON snapshot (file_sha256);"
    "CREATE TABLE slot ("
    "  snapshot INTEGER NOT NULL REFERENCES snapshot (id),"
    "  number INTEGER NOT NULL CHECK (number BETWEEN 11 AND 88),"
    "  program INTEGER NOT NULL REFERENCES program (id),"
    "  PRIMARY KEY (snapshot, number)) WITHOUT ROWID;"
    "INSERT INTO slot SELECT * FROM old_slot ORDER BY snapshot, number;"
    "DROP TABLE old_slot;"
    "DROP TABLE old_snapshot;"
    // A generation's method, the generation it picked or dropped from, and
    // what draws it again: the seed and the settings (rate and distance in
    // millionths, as they were used).
    "CREATE TABLE generation ("
    "  snapshot INTEGER PRIMARY KEY REFERENCES snapshot (id),"
    "  method TEXT NOT NULL CHECK (method IN ('mutate', 'morph', 'pick', 'drop')),"
    "  origin INTEGER REFERENCES generation (snapshot),"
    "  seed INTEGER NOT NULL,"
    "  rate INTEGER NOT NULL,"
    "  distance INTEGER);"
    "CREATE INDEX generation_origin ON generation (origin);"
    // The slots of the origin picked or dropped, in the order given.
    "CREATE TABLE generation_choice ("
    "  snapshot INTEGER NOT NULL REFERENCES generation (snapshot),"
    "  position INTEGER NOT NULL,"
    "  number INTEGER NOT NULL CHECK (number BETWEEN 11 AND 88),"
    "  PRIMARY KEY (snapshot, position)) WITHOUT ROWID;"
    // The parameters held (--keep) or alone changed (--only), by number.
    "CREATE TABLE generation_hold ("
    "  snapshot INTEGER NOT NULL REFERENCES generation (snapshot),"
    "  how TEXT NOT NULL CHECK (how IN ('keep', 'only')),"
    "  parameter INTEGER NOT NULL,"
    "  PRIMARY KEY (snapshot, how, parameter)) WITHOUT ROWID;"
    // Each slot: a parent, a child of the programs `first` and `second`,
    // or a program kept in place from the origin.
    "CREATE TABLE lineage ("
    "  snapshot INTEGER NOT NULL REFERENCES generation (snapshot),"
    "  number INTEGER NOT NULL CHECK (number BETWEEN 11 AND 88),"
    "  role TEXT NOT NULL CHECK (role IN ('parent', 'child', 'kept')),"
    "  first INTEGER REFERENCES program (id),"
    "  second INTEGER REFERENCES program (id),"
    "  PRIMARY KEY (snapshot, number)) WITHOUT ROWID;"
    "PRAGMA user_version = 3;",
    // 4: the browser's working bank, as a log of whole banks, and where
    // along it the bank stands.
    "CREATE TABLE working_step ("
    "  seq INTEGER PRIMARY KEY,"
    "  bytes BLOB NOT NULL CHECK (length(bytes) = 1634),"
    "  opened INTEGER NOT NULL,"
    "  what TEXT NOT NULL);"
    "CREATE TABLE working ("
    "  id INTEGER PRIMARY KEY CHECK (id = 1),"
    "  at INTEGER NOT NULL);"
    "PRAGMA user_version = 4;",
    // 5: the numbers of forgotten snapshots, never given again, so that an
    // @N written down never comes to name another bank.
    "CREATE TABLE forgotten (id INTEGER PRIMARY KEY);"
    "PRAGMA user_version = 5;",
};
constexpr int VERSION = sizeof MIGRATIONS / sizeof MIGRATIONS[0];

constexpr const char* QUICK_CHECK = "PRAGMA quick_check";
// Its first problems, for `orvek check`.
constexpr const char* INTEGRITY_CHECK = "PRAGMA integrity_check(10)";
// A whole, compact copy into a new file.
constexpr const char* VACUUM_INTO = "VACUUM INTO ?1";
// Every object of the schema, as compared with the one the migrations make.
constexpr const char* SCHEMA =
    "SELECT type, name, tbl_name, ifnull(sql, '') FROM sqlite_schema ORDER BY type, name";
// Sorts and temporary tables in memory, under SQLite's heap limit: no
// query writes a temporary file.
constexpr const char* TEMP_STORE = "PRAGMA temp_store = MEMORY";
constexpr const char* USER_VERSION = "PRAGMA user_version";
constexpr const char* GET_APPLICATION_ID = "PRAGMA application_id";
constexpr const char* WAL = "PRAGMA journal_mode = WAL";
// Nine images to a page, where 4096 bytes hold two.
constexpr const char* PAGE_SIZE = "PRAGMA page_size = 16384";
// Imports touch programs all over their table: their pages kept at hand,
// and the log copied into the file less often.
constexpr const char* CACHE_SIZE = "PRAGMA cache_size = -131072";
// Pages read straight from the mapped file rather than copied in.
constexpr const char* MMAP_SIZE = "PRAGMA mmap_size = 1073741824";
constexpr const char* AUTOCHECKPOINT = "PRAGMA wal_autocheckpoint = 4096";
constexpr const char* SYNCHRONOUS = "PRAGMA synchronous = NORMAL";
constexpr const char* FOREIGN_KEYS = "PRAGMA foreign_keys = ON";
constexpr const char* BEGIN = "BEGIN IMMEDIATE";
constexpr const char* COMMIT = "COMMIT";
constexpr const char* ROLLBACK = "ROLLBACK";
constexpr const char* SAVEPOINT = "SAVEPOINT one_file";
constexpr const char* RELEASE = "RELEASE one_file";
constexpr const char* ROLLBACK_TO = "ROLLBACK TO one_file";

// Snapshots.
constexpr const char* SNAPSHOT_OF_FILE = "SELECT min(id) FROM snapshot WHERE file_sha256 = ?1";
constexpr const char* IMAGE_BY_SHA = "SELECT id FROM image WHERE sha256 = ?1";
constexpr const char* INSERT_IMAGE = "INSERT INTO image (sha256, bytes) VALUES (?1, ?2)";
constexpr const char* INSERT_SNAPSHOT =
    "INSERT INTO snapshot (id, taken, kind, source, file_sha256, image, new_programs, note)"
    " VALUES (1 + (SELECT max(coalesce((SELECT max(id) FROM snapshot), 0), coalesce((SELECT max(id) FROM forgotten), 0))),"
    " ?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* INSERT_PROGRAM = "INSERT INTO program (id, bytes) VALUES (?1, ?2) ON CONFLICT (id) DO NOTHING";
constexpr const char* PROGRAM_BYTES = "SELECT bytes FROM program WHERE id = ?1";
constexpr const char* INSERT_SLOT = "INSERT INTO slot (snapshot, number, program) VALUES (?1, ?2, ?3)";
constexpr const char* SNAPSHOT_IMAGE =
    "SELECT i.bytes FROM snapshot s JOIN image i ON i.id = s.image WHERE s.id = ?1";
constexpr const char* NEWEST_SNAPSHOT = "SELECT max(id) FROM snapshot";
// The instrument's snapshots go by when they were taken: a dated file
// imported later may be older than the last backup.
constexpr const char* NEWEST_INSTRUMENT =
    "SELECT id FROM snapshot WHERE kind = 'instrument' ORDER BY taken DESC, id DESC LIMIT 1";
constexpr const char* SET_NEW_PROGRAMS = "UPDATE snapshot SET new_programs = ?2 WHERE id = ?1";
constexpr const char* SNAPSHOTS = "SELECT id, taken, kind, source, new_programs, note FROM snapshot ORDER BY id";
constexpr const char* SLOTS_OF = "SELECT number, program FROM slot WHERE snapshot = ?1 ORDER BY number";

// Generations of the explorer and their lineage.
constexpr const char* INSERT_GENERATION =
    "INSERT INTO generation (snapshot, method, origin, seed, rate, distance) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* INSERT_CHOICE = "INSERT INTO generation_choice (snapshot, position, number) VALUES (?1, ?2, ?3)";
constexpr const char* INSERT_HOLD = "INSERT INTO generation_hold (snapshot, how, parameter) VALUES (?1, ?2, ?3)";
constexpr const char* INSERT_LINEAGE =
    "INSERT INTO lineage (snapshot, number, role, first, second) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* GENERATION =
    "SELECT g.method, g.origin, g.seed, g.rate, g.distance, s.taken FROM generation g"
    " JOIN snapshot s ON s.id = g.snapshot WHERE g.snapshot = ?1";
constexpr const char* CHOICES = "SELECT number FROM generation_choice WHERE snapshot = ?1 ORDER BY position";
constexpr const char* HOLDS = "SELECT how, parameter FROM generation_hold WHERE snapshot = ?1 ORDER BY how, parameter";
constexpr const char* LINEAGE = "SELECT number, role, first, second FROM lineage WHERE snapshot = ?1 ORDER BY number";
constexpr const char* GENERATIONS = "SELECT snapshot FROM generation ORDER BY snapshot";
constexpr const char* NEWEST_GENERATION = "SELECT max(snapshot) FROM generation";

// Programs.
constexpr const char* PROGRAMS = "SELECT id, bytes, name FROM program ORDER BY id";
constexpr const char* PROGRAM_ROWS = "SELECT id, bytes, name, note FROM program ORDER BY id";
constexpr const char* TAGS = "SELECT program, tag FROM tag ORDER BY program, tag";
// Every slot in snapshot order, for counts and places gathered in one pass.
constexpr const char* COUNTED = "SELECT program, snapshot FROM slot ORDER BY snapshot";
// Every snapshot's image, in snapshot order: where programs are held.
constexpr const char* SNAPSHOT_IMAGES =
    "SELECT s.id, s.taken, i.bytes FROM snapshot s JOIN image i ON i.id = s.image ORDER BY s.id";
constexpr const char* TAKEN = "SELECT id, taken FROM snapshot ORDER BY id";
constexpr const char* PROGRAM_BY_NAME = "SELECT id FROM program WHERE name = ?1";
constexpr const char* PROGRAMS_IN_RANGE = "SELECT id, name FROM program WHERE id BETWEEN ?1 AND ?2 ORDER BY id LIMIT ?3";
constexpr const char* PROGRAM_COUNT = "SELECT count(*) FROM program";
// A program's neighbours in id order, which share the longest prefixes with it.
constexpr const char* PROGRAM_BEFORE = "SELECT id FROM program WHERE id < ?1 ORDER BY id DESC LIMIT 1";
constexpr const char* PROGRAM_AFTER = "SELECT id FROM program WHERE id > ?1 ORDER BY id LIMIT 1";
constexpr const char* PROGRAM_IDS = "SELECT id FROM program ORDER BY id";
constexpr const char* TAGS_OF = "SELECT tag FROM tag WHERE program = ?1 ORDER BY tag";
constexpr const char* PROGRAM_NAME = "SELECT name FROM program WHERE id = ?1";
constexpr const char* SET_NAME = "UPDATE program SET name = ?2 WHERE id = ?1";
constexpr const char* SET_NOTE = "UPDATE program SET note = ?2 WHERE id = ?1";
constexpr const char* ADD_TAG = "INSERT INTO tag (program, tag) VALUES (?1, ?2) ON CONFLICT DO NOTHING";
constexpr const char* REMOVE_TAG = "DELETE FROM tag WHERE program = ?1 AND tag = ?2";

// Forgetting snapshots.
constexpr const char* SNAPSHOT_IMAGE_ID = "SELECT image FROM snapshot WHERE id = ?1";
// Whether the program is to stay: it has a name, a tag or a note, or a
// generation's lineage names it.
constexpr const char* PROGRAM_LABELLED =
    "SELECT name IS NOT NULL OR note != '' OR EXISTS (SELECT 1 FROM tag WHERE program = ?1)"
    " OR EXISTS (SELECT 1 FROM lineage WHERE first = ?1 OR second = ?1)"
    " FROM program WHERE id = ?1";
// The generations bred from snapshot ?1.
constexpr const char* GENERATIONS_FROM = "SELECT snapshot FROM generation WHERE origin = ?1";
constexpr const char* DELETE_LINEAGE = "DELETE FROM lineage WHERE snapshot = ?1";
constexpr const char* DELETE_HOLDS = "DELETE FROM generation_hold WHERE snapshot = ?1";
constexpr const char* DELETE_CHOICES = "DELETE FROM generation_choice WHERE snapshot = ?1";
constexpr const char* DELETE_GENERATION = "DELETE FROM generation WHERE snapshot = ?1";
constexpr const char* DELETE_SLOTS = "DELETE FROM slot WHERE snapshot = ?1";
constexpr const char* DELETE_SNAPSHOT = "DELETE FROM snapshot WHERE id = ?1";
constexpr const char* RETIRE_SNAPSHOT = "INSERT INTO forgotten (id) VALUES (?1) ON CONFLICT DO NOTHING";
constexpr const char* DELETE_PROGRAM = "DELETE FROM program WHERE id = ?1";
constexpr const char* DELETE_UNSHOWN_IMAGE =
    "DELETE FROM image WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM snapshot WHERE image = ?1)";

// Words for a shell's completion: from the prefix on, in the order of
// the name index, so that the first word past the prefix ends the read.
constexpr const char* SNAPSHOT_IDS = "SELECT id FROM snapshot ORDER BY id";
constexpr const char* NAMES_FROM =
    "SELECT name FROM program WHERE name IS NOT NULL AND name >= ?1 ORDER BY name";
constexpr const char* TAGS_FROM = "SELECT DISTINCT tag FROM tag WHERE tag >= ?1 ORDER BY tag";

// History of a slot over the instrument's snapshots.
// The snapshots outside (CROSS JOIN keeps that order): a key lookup of
// each one's slot, where the planner would otherwise scan every slot.
constexpr const char* SLOT_HISTORY =
    "SELECT s.id, s.taken, l.program, p.name FROM snapshot s"
    " CROSS JOIN slot l ON l.snapshot = s.id AND l.number = ?1"
    " JOIN program p ON p.id = l.program"
    " WHERE s.kind = 'instrument' ORDER BY s.taken, s.id";

// One program's labels, its tags joined in order.
constexpr const char* PROGRAM_LABELS =
    "SELECT name, note, (SELECT group_concat(tag, ',') FROM (SELECT tag FROM tag WHERE program = ?1 ORDER BY tag))"
    " FROM program WHERE id = ?1";

// The browser's working bank.
constexpr const char* WORKING_STEPS = "SELECT seq, bytes, opened, what FROM working_step ORDER BY seq";
constexpr const char* WORKING_AT = "SELECT at FROM working WHERE id = 1";
constexpr const char* DROP_WORKING_FROM = "DELETE FROM working_step WHERE seq >= ?1";
constexpr const char* INSERT_WORKING_STEP = "INSERT INTO working_step (seq, bytes, opened, what) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* SET_WORKING_AT =
    "INSERT INTO working (id, at) VALUES (1, ?1) ON CONFLICT (id) DO UPDATE SET at = excluded.at";

} // namespace library::sql
