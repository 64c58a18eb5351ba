// Folders of someone's files under numbered names, without a merge tree's
// "schema": what a benchmark write pointed at one by mistake must refuse and
// keep whole, for the tests of both benchmark programs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmora::test {

struct numbered_folder {
    const char* name;
    std::vector<std::string> directories;  // under the folder, made in this order
    std::vector<std::string> files;        // under the folder, each holding FILE_TEXT

    static constexpr const char* FILE_TEXT = "firmware";

    // Makes the folder and what it holds under `at`.
    void make(const std::filesystem::path& at) const {
        for (const std::string& d : directories) {
            std::filesystem::create_directories(at / name / d);
        }
        for (const std::string& f : files) {
            std::ofstream(at / name / f) << FILE_TEXT;
        }
    }

    // Whether `text` ends with the refusal of the folder spelt `spelt`, naming
    // one of its numbered directories.
    bool ends_with_refusal(const std::string& text, const std::string& spelt) const {
        for (const std::string& d : directories) {
            const std::string line = "Refusing to remove the directory " + spelt + ": it holds \"" + d +
                                     "\", which is not part of a merge tree\n";
            if (text.size() >= line.size() && text.compare(text.size() - line.size(), line.size(), line) == 0) {
                return true;
            }
        }
        return false;
    }

    // Expects everything `make` made under `at` to be there as it was, and no tree's schema beside it.
    void expect_kept(const std::filesystem::path& at) const {
        for (const std::string& d : directories) {
            EXPECT_TRUE(std::filesystem::is_directory(at / name / d)) << d;
        }
        for (const std::string& f : files) {
            EXPECT_EQ(std::filesystem::file_size(at / name / f), std::string(FILE_TEXT).size()) << f;
        }
        EXPECT_FALSE(std::filesystem::exists(at / name / "schema"));
    }
};

// Firmware images in files named like a segment's, and empty folders of years.
inline const std::vector<numbered_folder>& numbered_folders() {
    static const std::vector<numbered_folder> folders = {
        {"firmware", {"1", "2"}, {"1/router.bin", "2/router.bin", "2/_index"}},
        {"years", {"2019", "2020"}, {}},
    };
    return folders;
}

}  // namespace velmora::test
