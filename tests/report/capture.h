// What a report writer puts on its stream, as a string.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

inline std::string capture(int (*writer)(FILE*))
{
    FILE* f = tmpfile();
    if (!f)
        throw std::runtime_error("tmpfile");
    writer(f);
    long size = ftell(f);
    rewind(f);
    std::string s((size_t)size, '\0');
    size_t got = fread(s.data(), 1, s.size(), f);
    fclose(f);
    s.resize(got);
    return s;
}

// The lines of a text whose lines end in CR LF, without their ends.
inline std::vector<std::string> crlf_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}
