#pragma once

// The report command's usage, shared by the command and by its launcher where the command runs
// in a program of its own.
namespace tmu::cli {

inline constexpr const char *kReportSynopsis = "report FILE OUT.pdf [--part NUMBER [--revision REV] | "
                                               "--family NAME | --parts LIST | --line NAME] [--sheets] "
                                               "[--letter]";
inline constexpr const char *kReportSummary
    = "a part's standard sheet, or the project report (summary, Pareto chart, with --sheets every sheet) "
      "of every part, of one family or of the parts in LIST (a part a line: NUMBER or NUMBER<TAB>REVISION), "
      "or the report of the line NAME (figures, station chart, station table), as PDF";

} // namespace tmu::cli
