// Text made safe to show: on a terminal, in an exception, on a page.
#ifndef MELODY_HOST_WORDS_ESCAPE_H
#define MELODY_HOST_WORDS_ESCAPE_H

#include <string>

namespace melody::host {

// `text` with every byte outside printable ASCII escaped: \t, \r, \n, and
// \xHH for the rest, so that no control sequence reaches a terminal and
// every message is ASCII.
std::string escape_unprintable(const std::string& text);

}  // namespace melody::host

#endif  // MELODY_HOST_WORDS_ESCAPE_H
