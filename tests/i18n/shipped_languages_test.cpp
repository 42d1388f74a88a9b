// The language files that ship with the program: each must give every slot its own
// translation, in the character set the files are written in, with formats that take
// the English arguments.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "i18n/character_set.h"
#include "i18n/safe_format.h"
#include "i18n/text_keys.h"
#include "i18n/text_table.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> shippedLanguageFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(PS_LANGUAGE_DIR)) {
        if (entry.path().extension() == ".lng") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The texts of each key's lines in file order, read line by line as a translator
// wrote them, with "\n" as the loader turns it into a line break. Comparing these
// with what TextTable loaded shows that the key search lands on each key's own line.
std::map<std::string, std::vector<std::string>> linesByKey(const std::string& file) {
    std::map<std::string, std::vector<std::string>> lines;
    std::size_t begin = 0;
    while (begin < file.size()) {
        std::size_t end = file.find_first_of("\r\n", begin);
        if (end == std::string::npos) {
            end = file.size();
        }
        const std::string line = file.substr(begin, end - begin);
        begin = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string text = line.substr(equals + 1);
        for (std::size_t at = 0; (at = text.find("\\n", at)) != std::string::npos; at += 2) {
            text.replace(at, 2, "\r\n");
        }
        lines[line.substr(0, equals)].push_back(text);
    }
    return lines;
}

TEST(ShippedLanguages, EverySlotIsTranslatedFromItsOwnLine) {
    const auto files = shippedLanguageFiles();
    ASSERT_FALSE(files.empty()) << PS_LANGUAGE_DIR;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::string file = readFile(path);
        // Bytes past the limit are never read, and their keys would stay English.
        EXPECT_LE(file.size(), kLanguageFileLimit);

        TextTable table;
        ASSERT_TRUE(table.loadTexts(path.parent_path(), path.stem().string()));
        EXPECT_EQ(table.characterSet(), kAnsiCharset);
        EXPECT_LE(table.poolUsed(), kTextPoolSize);

        const auto lines = linesByKey(file);
        std::map<std::string, std::size_t> seen;
        for (const auto& entry : kTextKeyEntries) {
            SCOPED_TRACE(entry.key);
            const std::size_t occurrence = seen[entry.key]++;
            // Untranslated when the file lacks the key or the pool had no room for it.
            EXPECT_TRUE(table.fromLanguageFile(entry.slot));
            const std::string_view text = table.text(entry.slot);
            EXPECT_FALSE(text.empty());
            const auto found = lines.find(entry.key);
            if (found == lines.end() || occurrence >= found->second.size()) {
                ADD_FAILURE() << "no line for this slot";
                continue;
            }
            EXPECT_EQ(text, found->second[occurrence]);

            const std::string_view english = entry.english;
            const auto englishSpecs = parseConversions(english);
            if (!english.empty() && englishSpecs) {
                EXPECT_TRUE(conversionsMatch(text, english)) << text;
            } else {
                // Not a format in English, so a conversion here could never be filled.
                const auto specs = parseConversions(text);
                EXPECT_TRUE(!specs || specs->empty()) << text;
            }
            if (!english.empty()) {
                EXPECT_EQ(std::count(text.begin(), text.end(), '&'),
                          std::count(english.begin(), english.end(), '&'))
                    << text;
            }
            if (entry.slot != kCharacterSetSlot) {
                EXPECT_EQ(textToUtf8(text, table.characterSet()).find("\xEF\xBF\xBD"),
                          std::string::npos)
                    << text;
            }
        }
    }
}

}  // namespace
}  // namespace ps
