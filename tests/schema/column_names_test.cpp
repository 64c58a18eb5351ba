/*
 * Checks which column names are accepted as file names and which error the others give.
 * with_name() puts the name under test in column 1, behind a fixed column "id", so the expected
 * messages speak of column 1 and a repeated name can clash with column 0.
 */
#include "schema/column_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/exceptions.h"

namespace {

using corvane::corvane_type;
using velmora::NO_COLUMN;
using velmora::schema::check_column_names_for_files;
using velmora::schema::column_descriptor;
using velmora::schema::descriptor;

// A schema of a good first column and then `name`.
descriptor with_name(const std::string& name) {
    return descriptor(
        {column_descriptor("id", corvane_type::INT64, false), column_descriptor(name, corvane_type::STRING, true)},
        {0, NO_COLUMN});
}

TEST(column_names, usable_file_names_pass) {
    // These sit close to refused names: three dots pass where one or two do not, a backslash is no
    // separator, and 250 bytes is the longest length allowed.
    for (const std::string& name : {std::string("a"), std::string("..."), std::string(".hidden"), std::string("a.b"),
                                    std::string("name with spaces"), std::string("\xc3\xa9t\xc3\xa9"),
                                    std::string(250, 'x'), std::string("a\\b")}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(check_column_names_for_files(with_name(name)));
    }
    // A schema without columns has no name to refuse.
    EXPECT_NO_THROW(check_column_names_for_files(descriptor()));
}

TEST(column_names, unusable_names_are_refused_naming_the_column) {
    struct bad_name {
        std::string name;
        const char* message;
    };
    // The NUL case gives its length, since a string built from the bare literal would end at the
    // NUL. The message shows that byte escaped as \x00.
    const std::vector<bad_name> cases = {
        {"", "Column 1 name \"\" cannot name a file: it is empty"},
        {".", "Column 1 name \".\" cannot name a file: it names a directory"},
        {"..", "Column 1 name \"..\" cannot name a file: it names a directory"},
        {"a/b", "Column 1 name \"a/b\" cannot name a file: it holds a '/'"},
        {"/", "Column 1 name \"/\" cannot name a file: it holds a '/'"},
        {std::string("a\0b", 3), "Column 1 name \"a\\x00b\" cannot name a file: it holds a NUL byte"},
        {std::string(251, 'x'), nullptr},
        {"id", "Column 1 name \"id\" cannot name a file: column 0 has it too"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Caught by hand because the text is compared too; a name that is wrongly accepted is
        // recorded and the remaining cases still run.
        try {
            check_column_names_for_files(with_name(c.name));
            ADD_FAILURE() << "accepted";
        } catch (const errors::error& e) {
            // The 251-byte name has no full message here, so only the part that states the limit
            // is looked for.
            if (c.message != nullptr) {
                EXPECT_STREQ(e.what(), c.message);
            } else {
                EXPECT_NE(std::string(e.what()).find("is longer than 250 bytes"), std::string::npos) << e.what();
            }
        }
    }
}

}  // namespace
