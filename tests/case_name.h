// Names for the cases of table-driven tests: a case's description turned
// into a GoogleTest name ("rmdir: the root" -> "rmdir_the_root"), so the
// test list and ctest show what each case is about.
#pragma once
#include <cctype>
#include <string>

inline std::string case_name(const std::string& description, size_t index)
{
    std::string out;
    for (char ch : description) {
        if (std::isalnum(static_cast<unsigned char>(ch)))
            out += ch;
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out.empty() ? "case" + std::to_string(index) : out;
}

// The generator for tables whose cases carry their description in `what`.
struct CaseWhat {
    template <class Info> std::string operator()(const Info& i) const { return case_name(i.param.what, i.index); }
    template <class Row> std::string operator()(const Row& r, size_t index) const { return case_name(r.what, index); }
};
