/*
 * Parses the text of a line balancing instance into a problem with task times and precedence
 * pairs, plus an optional cycle time or station count. Text opening with '<' goes to the section
 * reader, other text to the reader that relies on line order. Both first cut the text into
 * trimmed, numbered lines and share the same field parsers, so their limits and messages agree.
 * Helpers return an empty string on success, and the first non-empty one ends the read. Callers
 * must test the error first, because a failed result may already be partly filled.
 */
#include "instance_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace tmu::balance {
namespace {

    // The number is the 1-based position in the original text; the text is trimmed and never
    // empty.
    struct Line {
        int number;
        std::string text;
    };

    std::vector<Line> lines_of(const std::string &text)
    {
        std::vector<Line> out;
        std::istringstream in(text);
        std::string s;
        int n = 0;
        while (std::getline(in, s)) {
            ++n;
            while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
                s.pop_back();
            std::size_t b = s.find_first_not_of(" \t");
            if (b == std::string::npos)
                continue;
            out.push_back({ n, s.substr(b) });
        }
        return out;
    }

    std::string at_line(int n)
    {
        return " (line " + std::to_string(n) + ")";
    }

    // Accepts only a whole string that fits: "12x" leaves end on the x, and an overflow sets
    // errno. The empty case needs its own test, since strtoll would leave end on the terminator
    // and it would pass as 0.
    bool parse_int(const std::string &s, long long &v)
    {
        if (s.empty())
            return false;
        char *end = nullptr;
        errno = 0;
        v = std::strtoll(s.c_str(), &end, 10);
        return errno == 0 && *end == '\0';
    }

    // Works like parse_int, but strtod also accepts "inf" and "nan" without setting errno, hence
    // the isfinite test.
    bool parse_number(const std::string &s, double &v)
    {
        if (s.empty())
            return false;
        char *end = nullptr;
        errno = 0;
        v = std::strtod(s.c_str(), &end);
        return errno == 0 && *end == '\0' && std::isfinite(v);
    }

    // Runs of separators count as one, so "1, 2" and "1;2" both give two fields, and no field is
    // empty.
    std::vector<std::string> fields(const std::string &s)
    {
        std::vector<std::string> out;
        std::string cur;
        for (char ch : s) {
            if (ch == ',' || ch == ' ' || ch == '\t' || ch == ';') {
                if (!cur.empty())
                    out.push_back(cur);
                cur.clear();
            } else {
                cur += ch;
            }
        }
        if (!cur.empty())
            out.push_back(cur);
        return out;
    }

    // Range checks run on the long long before it is narrowed to int; n is written only on
    // success.
    std::string read_count(const Line &l, int &n)
    {
        long long v = 0;
        if (!parse_int(l.text, v))
            return "The number of tasks \"" + l.text + "\" is not a whole number" + at_line(l.number) + ".";
        if (v < 1)
            return "The number of tasks must be at least 1, not " + l.text + at_line(l.number) + ".";
        if (v > max_instance_tasks)
            return "The file gives " + l.text + " tasks; at most " + std::to_string(max_instance_tasks)
                + " can be read" + at_line(l.number) + ".";
        n = int(v);
        return {};
    }

    std::string read_time(const std::string &field, int task, int line, double &v)
    {
        if (!parse_number(field, v))
            return "The time of task " + std::to_string(task) + ", \"" + field + "\", is not a number"
                + at_line(line) + ".";
        if (v <= 0)
            return "Task " + std::to_string(task) + " has a time of " + field
                + "; every task needs a time above zero" + at_line(line) + ".";
        return {};
    }

    // One "a,b" precedence line; done is set by the -1,-1 terminator.
    std::string read_pair(const Line &l, int n, Problem &p, bool &done)
    {
        const auto f = fields(l.text);
        long long a = 0, b = 0;
        if (f.size() != 2 || !parse_int(f[0], a) || !parse_int(f[1], b))
            return "The precedence relation \"" + l.text + "\" is not two task numbers" + at_line(l.number)
                + ".";
        // Tested before the range check, which would reject -1 as a task number.
        if (a == -1 && b == -1) {
            done = true;
            return {};
        }
        for (long long x : { a, b })
            if (x < 1 || x > n)
                return "The precedence relation \"" + l.text + "\" names task " + std::to_string(x)
                    + ", but there are only " + std::to_string(n) + " tasks" + at_line(l.number) + ".";
        // Files count tasks from 1 and Problem from 0, so "1,4" is stored as {0, 3}. Only the
        // range has been checked: repeated pairs and cycles pass through, and check_problem looks
        // for the cycles.
        p.precedence.push_back({ int(a - 1), int(b - 1) });
        return {};
    }

} // namespace

// Position gives meaning here: the count, then one time per line for n tasks, then pairs up to
// -1,-1.
ReadResult read_in2(const std::string &text)
{
    ReadResult r;
    const auto lines = lines_of(text);
    if (lines.empty())
        return r.error = "The file is empty.", r;
    int n = 0;
    if (r.error = read_count(lines[0], n); !r.error.empty())
        return r;
    // Guards the indexing below, which reaches lines[n]. A count of 3 needs four lines; with
    // three, the message reports 2 task times.
    if (lines.size() < std::size_t(n) + 1)
        return r.error = "The file gives " + std::to_string(n) + " tasks but only "
                   + std::to_string(lines.size() - 1) + " task times.",
               r;
    auto &p = r.instance.problem;
    p.times.resize(n);
    for (int i = 0; i < n; ++i)
        if (r.error = read_time(lines[i + 1].text, i + 1, lines[i + 1].number, p.times[i]); !r.error.empty())
            return r;
    // Reading stops at the terminator, so later lines are ignored. Reaching the end without it is
    // an error, as nothing else in this format reveals a truncated file.
    bool done = false;
    for (std::size_t i = std::size_t(n) + 1; i < lines.size() && !done; ++i)
        if (r.error = read_pair(lines[i], n, p, done); !r.error.empty())
            return r;
    if (!done)
        return r.error = "The precedence relations do not end with -1,-1; the file may be cut short.", r;
    return r;
}

// Gathers all sections before interpreting them, so they may come in any order before <end>.
// Headings must match exactly; unknown ones are stored and ignored.
ReadResult read_alb(const std::string &text)
{
    ReadResult r;
    const auto lines = lines_of(text);
    // Sections by name, each with the lines up to the next one.
    std::map<std::string, std::pair<int, std::vector<Line>>> sections;
    std::string current;
    for (const auto &l : lines) {
        if (l.text.front() == '<') {
            current = l.text;
            if (sections.count(current))
                return r.error = "The section " + current + " appears twice" + at_line(l.number) + ".", r;
            // Also creates the entry, so a section with no lines still counts as present, as does
            // <end>, which is recorded before the loop breaks.
            sections[current].first = l.number;
            if (current == "<end>")
                break;
            continue;
        }
        if (current.empty())
            return r.error = "The file does not start with a section such as <number of tasks>"
                       + at_line(l.number) + ".",
                   r;
        sections[current].second.push_back(l);
    }
    for (const char *needed : { "<number of tasks>", "<task times>", "<precedence relations>", "<end>" })
        if (!sections.count(needed))
            return r.error = std::string("The file has no ") + needed + " section.", r;
    // Call this only for a section known to exist, since sections[name] would insert a missing
    // one. The returned pointer refers into the map.
    const auto single = [&](const std::string &name, std::string &error) -> const Line * {
        const auto &s = sections[name];
        if (s.second.size() != 1) {
            error = "The section " + name + " should hold one number" + at_line(s.first) + ".";
            return nullptr;
        }
        return &s.second.front();
    };
    const Line *count = single("<number of tasks>", r.error);
    if (!count)
        return r;
    int n = 0;
    if (r.error = read_count(*count, n); !r.error.empty())
        return r;
    auto &p = r.instance.problem;
    // Optional: without this section the cycle keeps its initial value.
    if (sections.count("<cycle time>")) {
        const Line *c = single("<cycle time>", r.error);
        if (!c)
            return r;
        double v = 0;
        if (!parse_number(c->text, v) || v <= 0)
            return r.error = "The cycle time \"" + c->text + "\" is not a number above zero"
                       + at_line(c->number) + ".",
                   r;
        r.instance.cycle = v;
    }
    if (sections.count("<number of stations>")) {
        const Line *s = single("<number of stations>", r.error);
        if (!s)
            return r;
        long long v = 0;
        if (!parse_int(s->text, v) || v < 1 || v > max_instance_tasks)
            return r.error = "The number of stations \"" + s->text + "\" is not a whole number above zero"
                       + at_line(s->number) + ".",
                   r;
        r.instance.stations = int(v);
    }
    p.times.assign(n, 0);
    // Times may be listed in any order, so this marks which tasks have one: "2,7" sets times[1] to
    // 7.
    std::vector<char> seen(n, 0);
    for (const auto &l : sections["<task times>"].second) {
        const auto f = fields(l.text);
        long long task = 0;
        if (f.size() != 2 || !parse_int(f[0], task))
            return r.error = "The task time \"" + l.text + "\" is not a task number and a time"
                       + at_line(l.number) + ".",
                   r;
        // Must come before seen and times are indexed with task - 1.
        if (task < 1 || task > n)
            return r.error = "The task times name task " + f[0] + ", but there are only " + std::to_string(n)
                       + " tasks" + at_line(l.number) + ".",
                   r;
        if (seen[task - 1])
            return r.error = "Task " + f[0] + " has two times" + at_line(l.number) + ".", r;
        seen[task - 1] = 1;
        if (r.error = read_time(f[1], int(task), l.number, p.times[task - 1]); !r.error.empty())
            return r;
    }
    // Range and duplicates were checked above, so a missing task is the remaining gap.
    for (int i = 0; i < n; ++i)
        if (!seen[i])
            return r.error = "Task " + std::to_string(i + 1) + " has no time in <task times>.", r;
    // The -1,-1 line is optional here, because the section's end also closes the list and <end>
    // has already shown that the file is complete.
    bool done = false;
    for (const auto &l : sections["<precedence relations>"].second) {
        if (r.error = read_pair(l, n, p, done); !r.error.empty())
            return r;
        if (done)
            break;
    }
    return r;
}

// Blank text has no first character to test and goes to read_in2, which reports it as empty.
ReadResult read_instance(const std::string &text)
{
    const std::size_t b = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (b != std::string::npos && text[b] == '<')
        return read_alb(text);
    return read_in2(text);
}

} // namespace tmu::balance
