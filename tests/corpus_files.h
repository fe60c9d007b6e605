/* corpus_files.h -- what the checks over the public corpus share: the files
 * they run on (the corpus in ../shared/corpus and the import fixtures),
 * their short names in the tables of known differences, cell names, and
 * whether a text fits the host's character set. */
#ifndef TESTS_CORPUS_FILES_H
#define TESTS_CORPUS_FILES_H

#include <set>
#include <string>
#include <vector>

namespace corpus {

/* The .ods files of the corpus folders and of tests/fixtures, sorted. */
std::vector<std::string> AllFiles();

/* "folder/file.ods", the name a file has in the tables of the tests. */
std::string ShortName(const std::string &path);

/* Files not given to LibreOffice: it expands the repeat counts of the one
 * here into many gigabytes of memory before it gives up. */
const std::set<std::string> &NotForLibreOffice();

/* text (UTF-8) in the host's 8-bit character set (the platform settings'
 * code set) into out; FALSE when a character of it has no place there. */
bool ToHostCharset(const std::string &text, std::string &out);

/* The code points of UTF-8 text, each as its bytes (a byte of a broken
 * sequence stands alone). */
std::vector<std::string> CodePoints(const std::string &text);

/* Text for a message: quoted, line ends and quotes escaped, a long one
 * shortened to its first 60 characters and its length. */
std::string Quoted(const std::string &text);

/* A cell's name, "B7", from its column and row (both from 1). */
std::string CellName(unsigned long col, unsigned long row);

} // namespace corpus

#endif
