// The one parameter every suite of the DOS program shares: the build a case
// runs on, the native build (the lab routes the entry images to the C++
// code directly) or the real VARDEL.COM, whose code runs on the lab's CPU.
// Every case's name ends in /native or /com, so that `ctest -R '/com$'`
// runs what the real program does:
//
//   BUILD_TEST(Suite, Name) { ... build() ... }
//       Builds/Suite.Name/native and .../com;
//   BUILD_TEST_F(Fixture, Name) { ... build() ... }
//       the same with a fixture of its own, whose constructor takes the Build
//       (and hands it to BuildTest's);
//   TABLE_TEST(Prefix, Fixture, Name, rows, row_name) { ... row() ... build() ... }
//       one case per row and build, Prefix/Fixture.Name/<row>/<build>, where
//       row_name(row, index) names a row (case_name.h's CaseWhat does for
//       rows with a `what`); Fixture's constructor takes the row and the
//       Build (BuildRow<Row>, or WithRow<Base, Row> over a fixture of one's
//       own);
//   MODEL_TEST, MODEL_TEST_F, MODEL_TABLE_TEST: the same for a test of the
//       C++ model itself (it calls the native routines directly; the same
//       routine's test on the real program is elsewhere), registered for the
//       native build only;
//   COM_TEST, COM_TABLE_TEST: for a test of the real program's own image
//       (its layout, its start-up), registered for the com build only.
// The cases are registered with GoogleTest before main runs, as
// INSTANTIATE_TEST_SUITE_P's are.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

enum class Build { native, com };

inline const char* build_name(Build b) { return b == Build::com ? "com" : "native"; }
constexpr std::initializer_list<Build> both_builds = {Build::native, Build::com};
constexpr std::initializer_list<Build> model_build = {Build::native};
constexpr std::initializer_list<Build> com_build = {Build::com};

class BuildTest : public ::testing::Test {
public:
    explicit BuildTest(Build b) : build_(b) {}

protected:
    Build build() const { return build_; }
    bool on_cpu() const { return build_ == Build::com; }

private:
    Build build_;
};

template <class Base, class Row> class WithRow : public Base {
public:
    WithRow(Row row, Build b) : Base(b), row_(std::move(row)) {}

protected:
    const Row& row() const { return row_; }

private:
    Row row_;
};
template <class Row> class BuildRow : public WithRow<BuildTest, Row> {
public:
    using WithRow<BuildTest, Row>::WithRow;
};

template <class Test>
bool register_builds(const char* suite, const char* name, std::initializer_list<Build> builds, const char* file,
                     int line)
{
    for (Build b : builds)
        ::testing::RegisterTest(("Builds/" + std::string(suite)).c_str(),
                                (std::string(name) + "/" + build_name(b)).c_str(), nullptr, nullptr, file, line,
                                [b]() -> ::testing::Test* { return new Test(b); });
    return true;
}

template <class Test, class Rows, class RowName>
bool register_table(const char* prefix, const char* suite, const char* name, const Rows& rows, RowName row_name,
                    std::initializer_list<Build> builds, const char* file, int line)
{
    size_t i = 0;
    for (const auto& r : rows) {
        const std::string base = std::string(name) + "/" + row_name(r, i++);
        for (Build b : builds)
            ::testing::RegisterTest((std::string(prefix) + "/" + suite).c_str(), (base + "/" + build_name(b)).c_str(),
                                    nullptr, nullptr, file, line,
                                    [r, b]() -> ::testing::Test* { return new Test(r, b); });
    }
    return true;
}

#define VARDEL_CASE_CLASS(Case, Base)                                                                                  \
    class Case : public Base {                                                                                         \
    public:                                                                                                            \
        using Base::Base;                                                                                              \
        void TestBody() override;                                                                                      \
    }

#define VARDEL_BUILDS_TEST(Suite, Fixture, Name, builds)                                                               \
    VARDEL_CASE_CLASS(Suite##_##Name##_Case, Fixture);                                                                 \
    [[maybe_unused]] static const bool Suite##_##Name##_registered =                                                   \
        register_builds<Suite##_##Name##_Case>(#Suite, #Name, builds, __FILE__, __LINE__);                             \
    void Suite##_##Name##_Case::TestBody()

#define VARDEL_TABLE_TEST(Prefix, Fixture, Name, rows, row_name, builds)                                               \
    VARDEL_CASE_CLASS(Fixture##_##Name##_Case, Fixture);                                                               \
    [[maybe_unused]] static const bool Fixture##_##Name##_registered =                                                 \
        register_table<Fixture##_##Name##_Case>(#Prefix, #Fixture, #Name, rows, row_name, builds, __FILE__, __LINE__); \
    void Fixture##_##Name##_Case::TestBody()

#define BUILD_TEST(Suite, Name) VARDEL_BUILDS_TEST(Suite, BuildTest, Name, both_builds)
#define BUILD_TEST_F(Fixture, Name) VARDEL_BUILDS_TEST(Fixture, Fixture, Name, both_builds)
#define MODEL_TEST(Suite, Name) VARDEL_BUILDS_TEST(Suite, BuildTest, Name, model_build)
#define MODEL_TEST_F(Fixture, Name) VARDEL_BUILDS_TEST(Fixture, Fixture, Name, model_build)
#define TABLE_TEST(Prefix, Fixture, Name, rows, row_name)                                                              \
    VARDEL_TABLE_TEST(Prefix, Fixture, Name, rows, row_name, both_builds)
#define MODEL_TABLE_TEST(Prefix, Fixture, Name, rows, row_name)                                                        \
    VARDEL_TABLE_TEST(Prefix, Fixture, Name, rows, row_name, model_build)
#define COM_TEST(Suite, Name) VARDEL_BUILDS_TEST(Suite, BuildTest, Name, com_build)
#define COM_TABLE_TEST(Prefix, Fixture, Name, rows, row_name)                                                          \
    VARDEL_TABLE_TEST(Prefix, Fixture, Name, rows, row_name, com_build)
