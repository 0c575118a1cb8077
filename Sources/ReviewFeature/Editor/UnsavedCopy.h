#pragma once

// Where the editor puts a buffer it could not save when the user left it: a private file of its own in
// the application's folder, so that the typing outlives the view that held it.

#include <string>

namespace corvanta {

// The copy's name: `stamp`, "-", then `fileName`; a long file name is shortened (whole UTF-8
// characters), with a hash of the whole name and the extension kept, so that any name fits.
std::string unsavedCopyName(const std::string& stamp, const std::string& fileName);

// Writes `text` to a new file named after the time and `fileName` in `folder` (made, private, when
// missing) and answers its path. The file is private and made anew; no link is followed below the
// folder's parent. Throws std::exception with a message for the user.
std::string keepUnsavedCopy(const std::string& folder, const std::string& fileName, const std::string& text);

// Why the typing of the waiting edit of `title` went to a copy.
std::string closedWhileWaiting(const std::string& title);

// Keeps the typing of `name` (a path or a title) in such a copy and says so in the error log: `reason`,
// then where the typing is, or why it could not be kept.
void keepUnsavedAndSay(const std::string& folder, const std::string& name, const std::string& text,
                       const std::string& reason);

} // namespace corvanta
