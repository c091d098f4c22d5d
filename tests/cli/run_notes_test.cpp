/*
 * Checks the notes that tell a user what the boundary zone withheld and where the records came
 * from. Reports, key checks and outcomes are filled in by hand, so no detection runs, and each
 * note is compared as a whole sentence. An empty string means there is nothing to tell.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/run_notes.h"

TEST(RunNotes, BoundaryZoneNoteOnlyWhenItTakesAStrongCandidate)
{
    BoundaryZoneReport report;
    report.vertices = 1839;
    report.in_zone = 1523;
    report.strongest = 20;
    report.strongest_in_zone = 0;
    // A zone holding most of the mesh gives no note as long as none of the strongest candidates
    // lies in it.
    EXPECT_EQ(boundary_zone_note(report, 7), "");
    report.strongest_in_zone = 13;
    // The share is 1523 / 1839 = 0.8281, shown with one decimal as 82.8 %.
    EXPECT_EQ(boundary_zone_note(report, 7),
              "the boundary zone (within 7 median edge lengths of a boundary) holds 1523 of 1839 vertices (82.8 %) and "
              "13 of the 20 strongest candidates, which cannot be selected; to keep them, add --boundary-factor 0 (no "
              "zone) or give a 7-value --params ending in 0");
}

TEST(RunNotes, CacheNoteSaysWhatBecameOfTheCache)
{
    struct Case {
        const char* what;
        CacheKeyStatus status;
        const char* reason;
        bool from_cache;
        bool write_cache;
        std::string expected;
    };
    const std::string cache = "cache out/m.off_partial_results_0.vnb";
    // The status alone does not settle the text. The two stale cases differ in write_cache:
    // without it the note names the option that replaces the cache, with it the note says the
    // cache was replaced. NoKey also occurs twice: records_from_cache tells a cache read without a
    // check from one the reader turned down. A given reason is quoted word for word.
    const Case cases[] = {
        {"none", CacheKeyStatus::NoCache, "", false, true, ""},
        {"stale", CacheKeyStatus::Differs,
         "the mesh file is not the one it was computed from (same size, other content)", false, false,
         cache + " not read: the mesh file is not the one it was computed from (same size, other content); the "
                 "records were computed afresh (--write-cache replaces the cache)"},
        {"stale, replaced", CacheKeyStatus::Differs, "it was computed with epsilon_factor 0.004, this run uses 0.003",
         false, true,
         cache + " not read: it was computed with epsilon_factor 0.004, this run uses 0.003; the records were "
                 "computed afresh and the cache replaced"},
        {"fits", CacheKeyStatus::Matches, "", true, false, "records read from " + cache + " (its key fits the mesh)"},
        {"no key", CacheKeyStatus::NoKey, "", true, false,
         cache + " read without a check: it has no key file, so nothing shows that it was computed from this mesh "
                 "and epsilon factor"},
        {"no hash", CacheKeyStatus::Unchecked, "this build cannot hash mesh files", true, false,
         cache + " read without a check: this build cannot hash mesh files"},
        {"refused by the reader", CacheKeyStatus::NoKey, "", false, false,
         cache + " not usable (records for another vertex count, or a damaged file); the records were computed "
                 "afresh (--write-cache replaces the cache)"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the label in c.what names the case that
    // failed.
    for (const Case& c : cases) {
        CacheKeyCheck check;
        check.status = c.status;
        check.reason = c.reason;
        DetectionOutcome outcome;
        outcome.records_from_cache = c.from_cache;
        EXPECT_EQ(cache_note(check, outcome, "out/m.off_partial_results_0.vnb", c.write_cache), c.expected) << c.what;
    }
}
