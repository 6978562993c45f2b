// SQLite opened at run time: a library that cannot be opened, or is not
// SQLite, is named in the reason and leaves what was loaded as it was.
#include "library/sqlite_api.h"

#include <gtest/gtest.h>

namespace {

TEST(SqliteApi, ThatCannotBeOpenedOrIsAnotherIsNamedInTheReason)
{
    std::string why;
    ASSERT_TRUE(library::sqlite::load(why)) << why;
    const library::sqlite::Api& loaded = library::sqlite::api();
    const auto open_v2 = loaded.open_v2;

    library::sqlite::Api other{};
    EXPECT_FALSE(library::sqlite::load_api("libsqlite3-absent.so.0", other, why));
    EXPECT_EQ(why.rfind("the SQLite library libsqlite3-absent.so.0 cannot be loaded (", 0), 0u) << why;
    EXPECT_FALSE(library::sqlite::load_api("libm.so.6", other, why));
    EXPECT_EQ(why, "the SQLite library libm.so.6 has no sqlite3_open_v2");
    EXPECT_EQ(other.open_v2, nullptr);
    EXPECT_EQ(library::sqlite::api().open_v2, open_v2);
}

} // namespace
