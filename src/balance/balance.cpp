#include "balance.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tmu::balance {
namespace {

    using Clock = std::chrono::steady_clock;
    using i64 = std::int64_t;

    std::string num(double v)
    {
        std::ostringstream s;
        s.precision(12);
        s << v;
        return s.str();
    }

    // Beyond this many tasks the exact sums over all predecessors (a bit matrix) cost too much
    // memory; the longest paths stand in for them, which still bound the stations soundly.
    constexpr int closure_limit = 4000;
    // The search recurses once per station and once per block of a load; past these sizes its
    // depth could outgrow a thread's stack, so larger lines get the priority rules' answer with
    // its bounds (proven only where they meet).
    constexpr int exact_blocks_limit = 5000;
    constexpr int dominance_limit = 1000;
    constexpr int exact_stations_limit = 1000;

    // Kahn's order of tasks 0..n-1 over edges; shorter than n when there is a cycle.
    std::vector<int> topological_order(int n, const std::vector<std::vector<int>> &succ)
    {
        std::vector<int> indeg(n, 0), order;
        order.reserve(n);
        for (int i = 0; i < n; ++i)
            for (int j : succ[i])
                ++indeg[j];
        for (int i = 0; i < n; ++i)
            if (indeg[i] == 0)
                order.push_back(i);
        for (std::size_t h = 0; h < order.size(); ++h)
            for (int j : succ[order[h]])
                if (--indeg[j] == 0)
                    order.push_back(j);
        return order;
    }

    struct Timer {
        Clock::time_point start = Clock::now();
        Clock::time_point deadline;
        const std::atomic<bool> *cancel = nullptr;
        const std::function<void(const Progress &)> *progress = nullptr;
        Clock::time_point last_progress = start;
        std::uint64_t nodes = 0;
        bool stopped = false;

        explicit Timer(const Options &o)
            : cancel(o.cancel)
            , progress(o.progress ? &o.progress : nullptr)
        {
            const double limit
                = std::isfinite(o.time_limit_seconds) ? std::max(0.0, o.time_limit_seconds) : 1e9;
            deadline = start
                + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(std::min(limit, 1e9)));
        }
        // The search that follows stops within seconds from now at the latest.
        void limit_to(double seconds)
        {
            if (!std::isfinite(seconds))
                return;
            deadline = std::min(deadline,
                Clock::now()
                    + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(std::max(0.0, std::min(seconds, 1e9)))));
        }
        // Reads the clock now: for the coarse steps outside the search.
        bool expired()
        {
            if (!stopped && ((cancel && cancel->load(std::memory_order_relaxed)) || Clock::now() >= deadline))
                stopped = true;
            return stopped;
        }
        double seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
        // Cheap enough to call in every inner loop: the clock is read every 256 calls.
        bool tick()
        {
            if (stopped)
                return true;
            if ((++nodes & 255) != 0)
                return false;
            if ((cancel && cancel->load(std::memory_order_relaxed)) || Clock::now() >= deadline)
                stopped = true;
            return stopped;
        }
        void report(double lb, double ub, bool force)
        {
            if (!progress)
                return;
            const auto now = Clock::now();
            if (!force && now - last_progress < std::chrono::milliseconds(100))
                return;
            last_progress = now;
            (*progress)(Progress { lb, ub, seconds(), nodes });
        }
    };

    // The problem after grouping: tasks that must share a station (by zoning, or because they lie
    // on a precedence path between two such tasks) become one block; blocks are numbered in a
    // topological order chosen so that low numbers are the urgent ones.
    struct Reduced {
        int n = 0;
        std::vector<i64> t; // integer ticks
        std::vector<std::vector<int>> pred, succ, apart;
        std::vector<std::vector<int>> members; // original tasks of each block, in order
        std::vector<i64> head, tail; // ticks that must come before / after, each block included
        // For each block j, the blocks i that could take its place in a station without loss:
        // at least as long, every follower of j also follows i (ties broken by number), and
        // neither under zoning. A load holding j while such an i waits and fits is never needed.
        std::vector<std::vector<int>> dominated_by;
        std::vector<std::vector<int>> twins_before; // those of dominated_by[j] below j of j's time
        // Ancestor and descendant sets, words bits per block, kept up to closure_limit blocks
        // (empty otherwise).
        int words = 0;
        std::vector<std::uint64_t> anc, des;
        std::vector<int> by_time; // blocks, shortest first
        double scale = 1;
        i64 total = 0, longest = 0;
    };

    i64 to_ticks(double v, double scale)
    {
        const double x = v * scale;
        const double r = std::nearbyint(x);
        if (std::fabs(x - r) <= 1e-9 * std::max(1.0, std::fabs(x)))
            return i64(r);
        return i64(std::ceil(x));
    }

    i64 cycle_ticks(double c, double scale)
    {
        const double x = c * scale;
        return i64(std::floor(x + 1e-9 * std::max(1.0, x)));
    }

    double choose_scale(const std::vector<double> &times)
    {
        double scale = 1;
        for (int k = 0; k <= 6; ++k, scale *= 10) {
            bool whole = true;
            for (double v : times) {
                const double x = v * scale;
                if (std::fabs(x - std::nearbyint(x)) > 1e-9 * std::max(1.0, x)) {
                    whole = false;
                    break;
                }
            }
            if (whole)
                return scale;
        }
        return 1e6;
    }

    Reduced reduce(const Problem &p)
    {
        const int n = int(p.times.size());
        // Strongly connected parts of precedence plus both directions of every "together" pair.
        std::vector<std::vector<int>> g(n);
        for (auto [a, b] : p.precedence)
            g[a].push_back(b);
        for (auto [a, b] : p.together) {
            g[a].push_back(b);
            g[b].push_back(a);
        }
        std::vector<int> comp(n, -1), index(n, -1), low(n, 0), stack;
        std::vector<char> on(n, 0);
        int counter = 0, ncomp = 0;
        std::vector<std::pair<int, std::size_t>> call;
        for (int s = 0; s < n; ++s) {
            if (index[s] >= 0)
                continue;
            call.push_back({ s, 0 });
            index[s] = low[s] = counter++;
            stack.push_back(s);
            on[s] = 1;
            while (!call.empty()) {
                auto &[v, it] = call.back();
                if (it < g[v].size()) {
                    const int w = g[v][it++];
                    if (index[w] < 0) {
                        index[w] = low[w] = counter++;
                        stack.push_back(w);
                        on[w] = 1;
                        call.push_back({ w, 0 });
                    } else if (on[w]) {
                        low[v] = std::min(low[v], index[w]);
                    }
                } else {
                    const int vv = v;
                    if (low[vv] == index[vv]) {
                        int w;
                        do {
                            w = stack.back();
                            stack.pop_back();
                            on[w] = 0;
                            comp[w] = ncomp;
                        } while (w != vv);
                        ++ncomp;
                    }
                    call.pop_back();
                    if (!call.empty())
                        low[call.back().first] = std::min(low[call.back().first], low[vv]);
                }
            }
        }
        Reduced r;
        r.scale = choose_scale(p.times);
        std::vector<std::vector<int>> osucc(n);
        for (auto [a, b] : p.precedence)
            osucc[a].push_back(b);
        const std::vector<int> otopo = topological_order(n, osucc);
        std::vector<std::vector<int>> members(ncomp);
        for (int v : otopo)
            members[comp[v]].push_back(v);
        std::vector<i64> bt(ncomp, 0);
        for (int v = 0; v < n; ++v)
            bt[comp[v]] += to_ticks(p.times[v], r.scale);
        std::vector<std::vector<int>> bsucc(ncomp), bpred(ncomp);
        for (auto [a, b] : p.precedence)
            if (comp[a] != comp[b])
                bsucc[comp[a]].push_back(comp[b]);
        for (auto &s : bsucc) {
            std::sort(s.begin(), s.end());
            s.erase(std::unique(s.begin(), s.end()), s.end());
        }
        for (int a = 0; a < ncomp; ++a)
            for (int b : bsucc[a])
                bpred[b].push_back(a);
        // Tail lengths (longest path to the end) give the numbering its priority.
        const std::vector<int> btopo = topological_order(ncomp, bsucc);
        std::vector<i64> tail(ncomp, 0), head(ncomp, 0);
        for (auto it = btopo.rbegin(); it != btopo.rend(); ++it) {
            i64 m = 0;
            for (int b : bsucc[*it])
                m = std::max(m, tail[b]);
            tail[*it] = m + bt[*it];
        }
        // Renumber: repeatedly take the ready block with the longest tail.
        std::vector<int> indeg(ncomp), newid(ncomp), order;
        order.reserve(ncomp);
        std::set<std::pair<i64, int>> ready;
        for (int b = 0; b < ncomp; ++b) {
            indeg[b] = int(bpred[b].size());
            if (indeg[b] == 0)
                ready.insert({ -tail[b], b });
        }
        while (!ready.empty()) {
            const int b = ready.begin()->second;
            ready.erase(ready.begin());
            newid[b] = int(order.size());
            order.push_back(b);
            for (int s : bsucc[b])
                if (--indeg[s] == 0)
                    ready.insert({ -tail[s], s });
        }
        r.n = ncomp;
        r.t.resize(ncomp);
        r.pred.resize(ncomp);
        r.succ.resize(ncomp);
        r.apart.resize(ncomp);
        r.members.resize(ncomp);
        for (int b = 0; b < ncomp; ++b) {
            const int id = newid[b];
            r.t[id] = bt[b];
            r.members[id] = std::move(members[b]);
            for (int s : bsucc[b]) {
                r.succ[id].push_back(newid[s]);
                r.pred[newid[s]].push_back(id);
            }
        }
        for (auto &s : r.succ)
            std::sort(s.begin(), s.end());
        for (auto [a, b] : p.apart) {
            const int x = newid[comp[a]], y = newid[comp[b]];
            r.apart[x].push_back(y);
            r.apart[y].push_back(x);
        }
        for (auto &s : r.apart) {
            std::sort(s.begin(), s.end());
            s.erase(std::unique(s.begin(), s.end()), s.end());
        }
        r.total = std::accumulate(r.t.begin(), r.t.end(), i64(0));
        r.longest = ncomp ? *std::max_element(r.t.begin(), r.t.end()) : 0;
        // What must precede and follow each block: exact sums over all ancestors / descendants
        // where the bit matrix is affordable, longest paths otherwise.
        r.head.assign(ncomp, 0);
        r.tail.assign(ncomp, 0);
        r.dominated_by.assign(ncomp, {}); // stays empty where the sets below are not kept
        if (ncomp <= closure_limit) {
            const int w = (ncomp + 63) / 64;
            std::vector<std::uint64_t> anc(std::size_t(ncomp) * w, 0), des(std::size_t(ncomp) * w, 0);
            for (int i = 0; i < ncomp; ++i)
                for (int p2 : r.pred[i]) {
                    for (int k = 0; k < w; ++k)
                        anc[std::size_t(i) * w + k] |= anc[std::size_t(p2) * w + k];
                    anc[std::size_t(i) * w + p2 / 64] |= std::uint64_t(1) << (p2 % 64);
                }
            for (int i = ncomp - 1; i >= 0; --i)
                for (int s2 : r.succ[i]) {
                    for (int k = 0; k < w; ++k)
                        des[std::size_t(i) * w + k] |= des[std::size_t(s2) * w + k];
                    des[std::size_t(i) * w + s2 / 64] |= std::uint64_t(1) << (s2 % 64);
                }
            if (ncomp <= dominance_limit)
                for (int j = 0; j < ncomp; ++j) {
                    if (!r.apart[j].empty())
                        continue;
                    const std::uint64_t *dj = &des[std::size_t(j) * w];
                    for (int i = 0; i < ncomp; ++i) {
                        if (i == j || !r.apart[i].empty() || r.t[i] < r.t[j])
                            continue;
                        const std::uint64_t *di = &des[std::size_t(i) * w];
                        bool covers = true, same = true;
                        for (int k = 0; k < w && covers; ++k) {
                            covers = (dj[k] & ~di[k]) == 0;
                            same = same && dj[k] == di[k];
                        }
                        if (covers && (r.t[i] > r.t[j] || !same || i < j))
                            r.dominated_by[j].push_back(i);
                    }
                }
            for (int i = 0; i < ncomp; ++i) {
                i64 h = r.t[i], tl = r.t[i];
                for (int k = 0; k < w; ++k) {
                    std::uint64_t a = anc[std::size_t(i) * w + k], d = des[std::size_t(i) * w + k];
                    while (a) {
                        h += r.t[k * 64 + std::countr_zero(a)];
                        a &= a - 1;
                    }
                    while (d) {
                        tl += r.t[k * 64 + std::countr_zero(d)];
                        d &= d - 1;
                    }
                }
                r.head[i] = h;
                r.tail[i] = tl;
            }
            r.words = w;
            r.anc = std::move(anc);
            r.des = std::move(des);
        } else {
            for (int i = 0; i < ncomp; ++i) {
                i64 m = 0;
                for (int p2 : r.pred[i])
                    m = std::max(m, r.head[p2]);
                r.head[i] = m + r.t[i];
            }
            for (int i = ncomp - 1; i >= 0; --i) {
                i64 m = 0;
                for (int s2 : r.succ[i])
                    m = std::max(m, r.tail[s2]);
                r.tail[i] = m + r.t[i];
            }
        }
        r.twins_before.assign(ncomp, {});
        for (int j = 0; j < ncomp; ++j)
            for (int d : r.dominated_by[j])
                if (d < j && r.t[d] == r.t[j])
                    r.twins_before[j].push_back(d);
        r.by_time.resize(ncomp);
        std::iota(r.by_time.begin(), r.by_time.end(), 0);
        std::stable_sort(r.by_time.begin(), r.by_time.end(), [&](int a, int b) { return r.t[a] < r.t[b]; });
        return r;
    }

    i64 ceil_div(i64 a, i64 b)
    {
        return (a + b - 1) / b;
    }

    // The bins of size c that items need at least, their sizes given shortest first: the total,
    // the items above half a bin, the weights by thirds, and for each threshold K up to half a
    // bin the items above c-K (no item of K or more fits beside them) plus those between half a
    // bin and c-K, with what the items of K to c/2 leave over after filling these last ones.
    class BinBound {
    public:
        explicit BinBound(i64 c)
            : c_(c)
        {
        }
        i64 operator()(const std::vector<i64> &a)
        {
            const int n = int(a.size());
            if (n == 0)
                return 0;
            prefix_.resize(n + 1);
            prefix_[0] = 0;
            int h = n, big = 0, half = 0;
            i64 six = 0;
            for (int i = 0; i < n; ++i) {
                const i64 t = a[i];
                prefix_[i + 1] = prefix_[i] + t;
                if (2 * t > c_ && h == n)
                    h = i;
                big += 2 * t > c_;
                half += 2 * t == c_;
                six += 3 * t > 2 * c_ ? 6 : 3 * t == 2 * c_ ? 4 : 3 * t > c_ ? 3 : 3 * t == c_ ? 2 : 0;
            }
            i64 lb = std::max({ ceil_div(prefix_[n], c_), ceil_div(2 * big + half, 2), ceil_div(six, 6) });
            // Threshold K = 0, then each distinct size up to half a bin.
            int j1 = n;
            const auto threshold = [&](int i, i64 k) {
                while (j1 > h && a[j1 - 1] > c_ - k)
                    --j1;
                const i64 n2 = j1 - h, sum2 = prefix_[j1] - prefix_[h], sum3 = prefix_[h] - prefix_[i];
                lb = std::max(lb, (n - j1) + n2 + std::max<i64>(0, ceil_div(sum3 - (n2 * c_ - sum2), c_)));
            };
            threshold(0, 0);
            for (int i = 0; i < h; ++i)
                if (i == 0 || a[i] != a[i - 1])
                    threshold(i, a[i]);
            return lb;
        }

    private:
        i64 c_;
        std::vector<i64> prefix_;
    };

    // For cycle c, the stations each block needs with all its ancestors (so the earliest station
    // it can go to) and with all its descendants (so how many stations must follow from its own
    // on). Bin-packing bounds over the sets where they are kept and affordable, the work before
    // and after otherwise.
    struct Reach {
        std::vector<int> before, after;
    };
    Reach reach(const Reduced &r, i64 c)
    {
        Reach q;
        q.before.resize(r.n);
        q.after.resize(r.n);
        for (int i = 0; i < r.n; ++i) {
            q.before[i] = int(ceil_div(r.head[i], c));
            q.after[i] = int(ceil_div(r.tail[i], c));
        }
        if (r.words == 0 || r.n > 1000)
            return q;
        BinBound bins(c);
        std::vector<i64> sizes;
        sizes.reserve(r.n);
        const int w = r.words;
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<std::uint64_t> &sets = pass == 0 ? r.anc : r.des;
            std::vector<int> &out = pass == 0 ? q.before : q.after;
            for (int i = 0; i < r.n; ++i) {
                const std::uint64_t *row = &sets[std::size_t(i) * w];
                sizes.clear();
                for (int b : r.by_time)
                    if (b == i || ((row[b >> 6] >> (b & 63)) & 1))
                        sizes.push_back(r.t[b]);
                out[i] = std::max(out[i], int(bins(sizes)));
            }
        }
        // A block needs at least what each of its predecessors needs before it, and likewise after.
        for (int i = 0; i < r.n; ++i)
            for (int p2 : r.pred[i])
                q.before[i] = std::max(q.before[i], q.before[p2]);
        for (int i = r.n - 1; i >= 0; --i)
            for (int s2 : r.succ[i])
                q.after[i] = std::max(q.after[i], q.after[s2]);
        return q;
    }

    // Bin-packing bounds on the stations the given blocks need: total time, the blocks above
    // half the cycle, and the weights by thirds.
    struct Bounds {
        i64 c;
        i64 operator()(i64 sum, int big, int half, i64 sixths) const
        {
            i64 lb = ceil_div(sum, c);
            lb = std::max(lb, ceil_div(2 * big + half, 2));
            lb = std::max(lb, ceil_div(sixths, 6));
            return lb;
        }
    };

    // The stations that cycle c needs at least, from the bin-packing bounds and from the work
    // that must come before or after each block.
    // Without strong, only the work before and after each block (not its bin-packing bounds);
    // with it, those of reach when given (it must be for cycle c), else computed.
    i64 stations_needed(const Reduced &r, i64 c, bool strong = true, const Reach *given = nullptr)
    {
        i64 lb = 0;
        if (strong) {
            const Reach q = given ? Reach {} : reach(r, c);
            const Reach &use = given ? *given : q;
            for (int i = 0; i < r.n; ++i)
                lb = std::max<i64>({ lb, use.before[i], use.after[i] });
        } else {
            for (int i = 0; i < r.n; ++i)
                lb = std::max({ lb, ceil_div(r.head[i], c), ceil_div(r.tail[i], c) });
        }
        std::vector<i64> sizes;
        sizes.reserve(r.n);
        for (int b : r.by_time)
            sizes.push_back(r.t[b]);
        return std::max(lb, BinBound(c)(sizes));
    }

    // Station-oriented priority rule: each station is filled with the most urgent ready block
    // that still fits. For very many blocks only the most urgent few are looked at per step.
    std::vector<std::vector<int>> heuristic(const Reduced &r, i64 c, const std::vector<i64> &prio)
    {
        std::vector<std::vector<int>> st;
        std::vector<int> indeg(r.n);
        std::set<std::pair<i64, int>> ready;
        for (int i = 0; i < r.n; ++i) {
            indeg[i] = int(r.pred[i].size());
            if (indeg[i] == 0)
                ready.insert({ -prio[i], i });
        }
        const int look = r.n > 2000 ? 64 : r.n;
        std::vector<int> banned(r.n, 0);
        i64 left = 0;
        while (!ready.empty()) {
            int pick = -1, seen = 0;
            for (auto it = ready.begin(); it != ready.end() && seen < look; ++it, ++seen) {
                const int i = it->second;
                if (r.t[i] <= left && !banned[i]) {
                    pick = i;
                    break;
                }
            }
            if (pick < 0) {
                if (!st.empty())
                    for (int i : st.back())
                        for (int a : r.apart[i])
                            --banned[a];
                st.emplace_back();
                left = c;
                continue;
            }
            ready.erase({ -prio[pick], pick });
            st.back().push_back(pick);
            left -= r.t[pick];
            for (int a : r.apart[pick])
                ++banned[a];
            for (int s : r.succ[pick])
                if (--indeg[s] == 0)
                    ready.insert({ -prio[s], s });
        }
        return st;
    }

    std::vector<std::vector<i64>> priorities(const Reduced &r)
    {
        std::vector<std::vector<i64>> all;
        all.push_back(r.tail); // positional weight
        if (r.n <= 2000) {
            all.push_back(r.t);
            std::vector<i64> ns(r.n);
            for (int i = 0; i < r.n; ++i)
                ns[i] = i64(r.succ[i].size()) * (r.total + 1) + r.t[i];
            all.push_back(ns);
            std::vector<i64> late(r.n);
            for (int i = 0; i < r.n; ++i)
                late[i] = -r.head[i] + r.tail[i];
            all.push_back(late);
        }
        return all;
    }

    // Station by station, the fullest load a bounded search finds among the ready blocks, from
    // the start of the line or from its end (then the stations come out last first and are
    // turned round). Ties go to the load found first, that is the most urgent blocks.
    class FullestLoads {
    public:
        FullestLoads(const Reduced &r, i64 c, bool backward, std::uint64_t budget)
            : r_(r)
            , c_(c)
            , back_(backward)
            , budget_(budget)
            , w_((r.n + 63) / 64)
        {
        }
        std::vector<std::vector<int>> run()
        {
            std::vector<std::vector<int>> st;
            missing_.resize(r_.n);
            banned_.assign(r_.n, 0);
            avail_.assign(w_, 0);
            for (int i = 0; i < r_.n; ++i) {
                missing_[i] = int((back_ ? r_.succ[i] : r_.pred[i]).size());
                if (missing_[i] == 0)
                    avail_[i >> 6] |= std::uint64_t(1) << (i & 63);
            }
            int left = r_.n;
            while (left > 0) {
                best_.clear();
                best_sum_ = 0;
                nodes_ = 0;
                load_.clear();
                search(back_ ? r_.n : -1, 0);
                if (best_.empty())
                    return {}; // zoning bans every ready block from an empty station: give up
                for (int i : best_)
                    take(i);
                for (int i : best_)
                    for (int a : r_.apart[i])
                        --banned_[a];
                left -= int(best_.size());
                st.push_back(best_);
            }
            if (back_)
                std::reverse(st.begin(), st.end());
            return st;
        }

    private:
        int next(int from) const
        {
            if (!back_) {
                for (int wd = from >> 6; wd < w_; ++wd) {
                    std::uint64_t bits = avail_[wd];
                    if (wd == from >> 6)
                        bits &= ~std::uint64_t(0) << (from & 63);
                    if (bits)
                        return wd * 64 + std::countr_zero(bits);
                }
                return r_.n;
            }
            for (int wd = from >> 6; wd >= 0; --wd) {
                std::uint64_t bits = avail_[wd];
                if (wd == from >> 6)
                    bits &= (from & 63) == 63 ? ~std::uint64_t(0)
                                              : (std::uint64_t(1) << ((from & 63) + 1)) - 1;
                if (bits)
                    return wd * 64 + 63 - std::countl_zero(bits);
            }
            return -1;
        }
        bool search(int last, i64 sum)
        {
            if (sum > best_sum_) {
                best_sum_ = sum;
                best_ = load_;
            }
            if (sum == c_ || ++nodes_ > budget_)
                return true;
            for (int i = back_ ? next(last - 1) : next(last + 1); back_ ? i >= 0 : i < r_.n;
                 i = back_ ? next(i - 1) : next(i + 1)) {
                if (banned_[i] || sum + r_.t[i] > c_)
                    continue;
                load_.push_back(i);
                take(i);
                const bool stop = search(i, sum + r_.t[i]);
                give(i);
                load_.pop_back();
                if (stop)
                    return true;
            }
            return false;
        }
        void take(int i)
        {
            avail_[i >> 6] &= ~(std::uint64_t(1) << (i & 63));
            for (int a : r_.apart[i])
                ++banned_[a];
            for (int s : back_ ? r_.pred[i] : r_.succ[i])
                if (--missing_[s] == 0)
                    avail_[s >> 6] |= std::uint64_t(1) << (s & 63);
        }
        void give(int i)
        {
            for (int s : back_ ? r_.pred[i] : r_.succ[i])
                if (missing_[s]++ == 0)
                    avail_[s >> 6] &= ~(std::uint64_t(1) << (s & 63));
            for (int a : r_.apart[i])
                --banned_[a];
            avail_[i >> 6] |= std::uint64_t(1) << (i & 63);
        }

        const Reduced &r_;
        i64 c_;
        bool back_;
        std::uint64_t budget_, nodes_ = 0;
        int w_;
        std::vector<int> missing_, banned_, load_, best_;
        std::vector<std::uint64_t> avail_;
        i64 best_sum_ = 0;
    };

    // The fewest stations of the priority rules, and with fullest the fullest-load rule's too.
    std::vector<std::vector<int>> best_heuristic(
        const Reduced &r, i64 c, const std::vector<std::vector<i64>> &prios, bool fullest = true)
    {
        std::vector<std::vector<int>> best;
        for (const auto &pr : prios) {
            auto st = heuristic(r, c, pr);
            if (best.empty() || st.size() < best.size())
                best = std::move(st);
        }
        if (fullest && r.n <= 2000)
            for (bool backward : { false, true }) {
                auto st = FullestLoads(r, c, backward, 2000).run();
                if (!st.empty() && st.size() < best.size())
                    best = std::move(st);
            }
        return best;
    }

    // Remembered task sets: for each closed set already tried and failed, the stations the rest
    // needs at least. That holds for any number of stations, so one memo serves every station
    // count tried at a cycle. Open addressing over a flat store; it stops growing at its memory
    // limit.
    class Memo {
    public:
        Memo(int words, std::size_t limit)
            : w_(words)
            , limit_(limit)
        {
            slots_.assign(1024, -1);
        }
        // The stations the rest after this set needs at least, as learnt; 0 when not known.
        int find(const std::uint64_t *key, std::uint64_t h) const
        {
            std::size_t mask = slots_.size() - 1;
            for (std::size_t i = h & mask;; i = (i + 1) & mask) {
                const std::int64_t e = slots_[i];
                if (e < 0)
                    return 0;
                if (std::memcmp(&keys_[std::size_t(e) * w_], key, sizeof(std::uint64_t) * w_) == 0)
                    return k_[std::size_t(e)];
            }
        }
        void put(const std::uint64_t *key, std::uint64_t h, int k)
        {
            std::size_t mask = slots_.size() - 1;
            for (std::size_t i = h & mask;; i = (i + 1) & mask) {
                const std::int64_t e = slots_[i];
                if (e < 0)
                    break;
                if (std::memcmp(&keys_[std::size_t(e) * w_], key, sizeof(std::uint64_t) * w_) == 0) {
                    k_[std::size_t(e)] = std::max(k_[std::size_t(e)], k);
                    return;
                }
            }
            if (full_)
                return;
            if ((k_.size() + 1) * 2 > slots_.size()) {
                const std::size_t bytes = (k_.size() * 2) * (w_ * 8 + 4) + slots_.size() * 2 * 8;
                if (bytes > limit_) {
                    full_ = true;
                    return;
                }
                grow();
                mask = slots_.size() - 1;
            }
            keys_.insert(keys_.end(), key, key + w_);
            k_.push_back(k);
            for (std::size_t i = h & mask;; i = (i + 1) & mask)
                if (slots_[i] < 0) {
                    slots_[i] = std::int64_t(k_.size() - 1);
                    return;
                }
        }
        std::uint64_t hash(const std::uint64_t *key) const
        {
            std::uint64_t h = 0x9e3779b97f4a7c15ull;
            for (int i = 0; i < w_; ++i) {
                h ^= key[i] + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
                h *= 0xff51afd7ed558ccdull;
            }
            return h ^ (h >> 31);
        }

    private:
        void grow()
        {
            std::vector<std::int64_t> fresh(slots_.size() * 2, -1);
            const std::size_t mask = fresh.size() - 1;
            for (std::size_t e = 0; e < k_.size(); ++e) {
                std::size_t i = hash(&keys_[e * w_]) & mask;
                while (fresh[i] >= 0)
                    i = (i + 1) & mask;
                fresh[i] = std::int64_t(e);
            }
            slots_.swap(fresh);
        }
        int w_;
        std::size_t limit_;
        bool full_ = false;
        std::vector<std::int64_t> slots_;
        std::vector<std::uint64_t> keys_;
        std::vector<int> k_;
    };

    enum class Answer { found, none, stopped };

    // Is there an assignment to at most m stations of cycle c? Depth first over stations, each
    // filled with a maximal load only (one that no further ready block fits), pruned by the
    // bounds and by the sets remembered. A station's loads are generated one at a time and each
    // is followed down at once, so the first dive is the priority rule's own station by station
    // and no node ever holds the list of all its loads (that list is what grows past any memory
    // on lines with many small tasks).
    class Decide {
    public:
        // The memo must come from the same reduced problem and cycle.
        Decide(const Reduced &r, i64 c, int m, const Reach &reach, Memo &memo, Timer &timer,
            std::size_t memory, std::size_t listed_loads)
            : r_(r)
            , c_(c)
            , m_(m)
            , w_((r.n + 63) / 64)
            , timer_(timer)
            , memo_(memo)
            , bins_(c)
            , load_limit_(memory / 2)
            , listed_loads_(listed_loads)
        {
            early_.resize(r.n);
            late_.resize(r.n);
            for (int i = 0; i < r.n; ++i) {
                early_[i] = reach.before[i];
                late_[i] = m + 1 - reach.after[i];
            }
            big_.resize(r.n);
            half_.resize(r.n);
            sixths_.resize(r.n);
            for (int i = 0; i < r.n; ++i) {
                const i64 t = r.t[i];
                big_[i] = 2 * t > c;
                half_[i] = 2 * t == c;
                sixths_[i] = 3 * t > 2 * c ? 6 : 3 * t == 2 * c ? 4 : 3 * t > c ? 3 : 3 * t == c ? 2 : 0;
            }
            banned_.assign(r.n, 0);
            in_load_.assign(r.n, 0);
            missing_.assign(r.n, 0);
            for (int i = 0; i < r.n; ++i)
                missing_[i] = int(r.pred[i].size());
            done_.assign(w_, 0);
        }

        Answer run() { return root_fits() ? node(0, 0) : Answer::none; }
        // The checks before the search: each block's window, and the blocks of each span of
        // stations in them.
        bool root_fits()
        {
            for (int i = 0; i < r_.n; ++i)
                if (early_[i] > late_[i])
                    return false;
            return windows_fit();
        }
        const std::vector<std::vector<int>> &stations() const { return path_; }

    private:
        // What one station's load generation needs; one per depth, as the stations below it run
        // while it is half way through.
        struct Frame {
            std::vector<std::uint64_t> avail, avail_start;
            std::vector<i64> suffix;
            std::vector<int> load;
            i64 min_load = 0, done_sum = 0;
            int station = 0;
            // While collecting: the loads found so far, one after another.
            bool collecting = false, list_all = false;
            std::vector<int> flat;
            std::vector<std::size_t> begins;
            std::vector<i64> sums;
        };
        // Loads followed as generated keep their blocks' frames on the stack while the stations
        // below run; past this many such frames every load is listed (within the memory) so
        // that a long line stays within a small thread stack.
        static constexpr int generated_depth = 1000;

        bool has(const std::vector<std::uint64_t> &s, int i) const { return (s[i >> 6] >> (i & 63)) & 1; }

        // The blocks whose earliest and latest stations both lie in stations a..b must fit in
        // those b-a+1 stations. Skipped where the pairs of stations times blocks are too many.
        bool windows_fit()
        {
            if (double(m_) * m_ * r_.n > 4e6)
                return true;
            for (int a = 1; a <= m_; ++a)
                for (int b = a; b <= m_; ++b) {
                    sizes_.clear();
                    for (int i : r_.by_time)
                        if (early_[i] >= a && late_[i] <= b)
                            sizes_.push_back(r_.t[i]);
                    if (bins_(sizes_) > b - a + 1)
                        return false;
                }
            return true;
        }

        Answer node(int k, i64 done_sum)
        {
            if (timer_.tick())
                return Answer::stopped;
            const i64 rest = r_.total - done_sum;
            if (rest == 0)
                return Answer::found;
            if (k >= m_)
                return Answer::none;
            const std::uint64_t h = memo_.hash(done_.data());
            if (k + memo_.find(done_.data(), h) > m_)
                return Answer::none;
            // The rest as bins; and the blocks that must be done by station k+j fit in j.
            const int span = m_ - k;
            late_sum_.assign(span + 1, 0);
            late_big_.assign(span + 1, 0);
            late_half_.assign(span + 1, 0);
            late_six_.assign(span + 1, 0);
            sizes_.clear();
            for (int i : r_.by_time)
                if (!has(done_, i)) {
                    if (late_[i] <= k)
                        return Answer::none;
                    sizes_.push_back(r_.t[i]);
                    const int j = std::min(late_[i] - k, span);
                    late_sum_[j] += r_.t[i];
                    late_big_[j] += big_[i];
                    late_half_[j] += half_[i];
                    late_six_[j] += sixths_[i];
                }
            if (k + bins_(sizes_) > m_)
                return Answer::none;
            {
                i64 sum = 0, six = 0;
                int big = 0, half = 0;
                for (int j = 1; j < span; ++j) {
                    sum += late_sum_[j];
                    big += late_big_[j];
                    half += late_half_[j];
                    six += late_six_[j];
                    if (Bounds { c_ }(sum, big, half, six) > j)
                        return Answer::none;
                }
            }

            if (frames_.size() <= std::size_t(k))
                frames_.resize(k + 1);
            Frame &f = frames_[k];
            const i64 idle_left = i64(m_) * c_ - r_.total - (i64(k) * c_ - done_sum);
            f.min_load = c_ - idle_left;
            f.station = k + 1;
            f.done_sum = done_sum;
            f.avail.assign(w_, 0);
            f.suffix.assign(r_.n + 1, 0);
            f.load.clear();
            for (int i = r_.n - 1; i >= 0; --i) {
                const bool open = !has(done_, i) && early_[i] <= f.station;
                f.suffix[i] = f.suffix[i + 1] + (open ? r_.t[i] : 0);
                if (open && missing_[i] == 0)
                    f.avail[i >> 6] |= std::uint64_t(1) << (i & 63);
            }
            f.avail_start = f.avail;
            f.collecting = true;
            f.list_all = depth_ >= generated_depth;
            f.flat.clear();
            f.begins.clear();
            f.sums.clear();
            Answer a = enumerate(k, -1, 0, c_ + 1);
            if (a == Answer::none)
                a = fullest_first(k);
            else if (a == Answer::found) { // too many to list
                f.collecting = false;
                a = enumerate(k, -1, 0, c_ + 1);
            }
            if (a == Answer::none)
                memo_.put(done_.data(), h, m_ - k + 1);
            return a;
        }

        // A block of the same time that dominates i was passed over: any load with i and
        // without it has a twin that is at least as good.
        bool passed_over(const Frame &f, int i) const
        {
            for (int d : r_.twins_before[i])
                if (!in_load_[d] && has(f.avail_start, d))
                    return true;
            return false;
        }

        bool fits(int i, i64 sum) const { return !banned_[i] && sum + r_.t[i] <= c_; }

        // The lowest ready block at or above from, or n.
        int next_ready(const Frame &f, int from) const
        {
            for (int wd = from >> 6; wd < w_; ++wd) {
                std::uint64_t bits = f.avail[wd];
                if (wd == from >> 6)
                    bits &= ~std::uint64_t(0) << (from & 63);
                if (bits)
                    return wd * 64 + std::countr_zero(bits);
            }
            return r_.n;
        }

        // Every maximal load of station k+1, built in increasing block order (blocks are
        // numbered topologically, so each load comes out exactly once), each tried at once.
        // A ready block passed over while it fitted stays ready and must not fit the finished
        // load (which is maximal), so the load must end above c minus the shortest such block,
        // skipped: blocks under zoning are left out, as a later block may ban them.
        Answer enumerate(int k, int last, i64 sum, i64 skipped)
        {
            ++depth_;
            const Answer a = enumerate_from(k, last, sum, skipped);
            --depth_;
            return a;
        }
        Answer enumerate_from(int k, int last, i64 sum, i64 skipped)
        {
            if (timer_.tick())
                return Answer::stopped;
            Frame &f = frames_[k];
            const i64 need = std::max(f.min_load, c_ - skipped + 1);
            if (sum + f.suffix[last + 1] < need)
                return Answer::none;
            bool extended = false;
            for (int i = next_ready(f, last + 1); i < r_.n; i = next_ready(f, i + 1)) {
                if (!fits(i, sum))
                    continue;
                extended = true;
                if (!passed_over(f, i)) {
                    take(f, i);
                    const Answer a = enumerate(k, i, sum + r_.t[i], skipped);
                    give(f, i);
                    if (a != Answer::none)
                        return a;
                }
                if (r_.apart[i].empty())
                    skipped = std::min(skipped, r_.t[i]);
                if (sum + f.suffix[i + 1] < std::max(f.min_load, c_ - skipped + 1))
                    break;
            }
            if (extended || sum < f.min_load)
                return Answer::none;
            // Maximal only: no ready block below last fits either.
            for (int i = next_ready(f, 0); i < last; i = next_ready(f, i + 1))
                if (fits(i, sum))
                    return Answer::none;
            // Not when a block that dominates one of the load's waits and fits in its place.
            for (int j : f.load)
                for (int i : r_.dominated_by[j])
                    if (!in_load_[i] && has(f.avail_start, i) && sum - r_.t[j] + r_.t[i] <= c_)
                        return Answer::none;
            Frame &g = frames_[k];
            if (!g.collecting)
                return descend(k, sum);
            if (g.sums.size() >= listed_loads_ && !g.list_all)
                return Answer::found; // stands for "too many": the caller generates them again
            if (g.flat.size() * sizeof(int) + g.sums.size() * 24 > load_limit_)
                return Answer::stopped;
            g.begins.push_back(g.flat.size());
            g.flat.insert(g.flat.end(), g.load.begin(), g.load.end());
            g.sums.push_back(sum);
            return Answer::none;
        }

        // Every listed load of frame k, fullest first.
        Answer fullest_first(int k)
        {
            Frame &f = frames_[k];
            f.begins.push_back(f.flat.size());
            std::vector<std::uint32_t> order(f.sums.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(),
                [&](std::uint32_t a, std::uint32_t b) { return f.sums[a] > f.sums[b]; });
            for (std::uint32_t l : order) {
                const int *first = f.flat.data() + f.begins[l], *last = f.flat.data() + f.begins[l + 1];
                for (const int *it = first; it != last; ++it) {
                    done_[*it >> 6] |= std::uint64_t(1) << (*it & 63);
                    for (int s : r_.succ[*it])
                        --missing_[s];
                }
                path_.emplace_back(first, last);
                const Answer a = node(k + 1, f.done_sum + f.sums[l]);
                if (a == Answer::found)
                    return a;
                path_.pop_back();
                for (const int *it = first; it != last; ++it) {
                    done_[*it >> 6] &= ~(std::uint64_t(1) << (*it & 63));
                    for (int s : r_.succ[*it])
                        ++missing_[s];
                }
                if (a == Answer::stopped)
                    return a;
            }
            return Answer::none;
        }

        // The load in frame k is complete: on to the next station with it done. Its zoning
        // bans hold for this station only.
        Answer descend(int k, i64 sum)
        {
            const std::vector<int> &load = frames_[k].load; // a deque: survives the frames below
            const i64 done_sum = frames_[k].done_sum;
            for (int i : load) {
                done_[i >> 6] |= std::uint64_t(1) << (i & 63);
                for (int a : r_.apart[i])
                    --banned_[a];
            }
            path_.push_back(load);
            const Answer a = node(k + 1, done_sum + sum);
            if (a == Answer::found)
                return a;
            path_.pop_back();
            for (int i : load) {
                done_[i >> 6] &= ~(std::uint64_t(1) << (i & 63));
                for (int b : r_.apart[i])
                    ++banned_[b];
            }
            return a;
        }

        void take(Frame &f, int i)
        {
            f.load.push_back(i);
            in_load_[i] = 1;
            f.avail[i >> 6] &= ~(std::uint64_t(1) << (i & 63));
            for (int a : r_.apart[i])
                ++banned_[a];
            for (int s : r_.succ[i])
                if (--missing_[s] == 0 && early_[s] <= f.station)
                    f.avail[s >> 6] |= std::uint64_t(1) << (s & 63);
        }
        void give(Frame &f, int i)
        {
            f.load.pop_back();
            in_load_[i] = 0;
            for (int s : r_.succ[i]) {
                if (missing_[s]++ == 0)
                    f.avail[s >> 6] &= ~(std::uint64_t(1) << (s & 63));
            }
            for (int a : r_.apart[i])
                --banned_[a];
            f.avail[i >> 6] |= std::uint64_t(1) << (i & 63);
        }

        const Reduced &r_;
        i64 c_;
        int m_, w_;
        Timer &timer_;
        Memo &memo_;
        BinBound bins_;
        std::vector<i64> sizes_, late_sum_, late_six_;
        std::vector<int> late_big_, late_half_;
        std::vector<int> early_, late_, banned_, missing_;
        std::vector<char> big_, half_;
        std::vector<i64> sixths_;
        std::vector<std::uint64_t> done_;
        std::vector<std::vector<int>> path_;
        std::deque<Frame> frames_; // a deque: references to a frame survive its growth
        std::vector<char> in_load_;
        std::size_t load_limit_ = 0;
        // A station with at most this many loads has them all listed and tried fullest first
        // (they leave the least idle time behind); past it they are followed as generated.
        std::size_t listed_loads_ = 256;
        int depth_ = 0; // enumerate() frames on the stack
    };

    // Lowers the largest station loads by moving single blocks to other stations and swapping
    // blocks of the fullest stations with others. A step is taken only when it lowers the larger of the two
    // loads it touches, so the loads sorted largest first fall at every step and the walk ends. A block goes
    // only where its predecessors come no later and its followers no earlier, and never beside a block it
    // must not share a station with. Swaps need the ancestor sets.
    void smooth(const Reduced &r, std::vector<std::vector<int>> &st, Timer &timer)
    {
        const int m = int(st.size());
        std::vector<int> at(r.n, -1);
        std::vector<i64> load(m, 0);
        for (int s = 0; s < m; ++s)
            for (int b : st[s]) {
                at[b] = s;
                load[s] += r.t[b];
            }
        const auto window = [&](int b) {
            int lo = 0, hi = m - 1;
            for (int p2 : r.pred[b])
                lo = std::max(lo, at[p2]);
            for (int s2 : r.succ[b])
                hi = std::min(hi, at[s2]);
            return std::pair { lo, hi };
        };
        const auto apart_ok = [&](int b, int s, int leaving) {
            for (int a : r.apart[b])
                if (a != leaving && at[a] == s)
                    return false;
            return true;
        };
        const auto related = [&](int a, int b) {
            const std::size_t w = std::size_t(r.words);
            return ((r.anc[std::size_t(a) * w + (b >> 6)] >> (b & 63)) & 1)
                || ((r.anc[std::size_t(b) * w + (a >> 6)] >> (a & 63)) & 1);
        };
        const bool swaps = r.words > 0 && r.n <= dominance_limit;
        bool moved = true;
        for (int round = 0; moved && round < 200 && !timer.expired(); ++round) {
            moved = false;
            for (int b = 0; b < r.n; ++b) {
                const int s = at[b];
                const auto [lo, hi] = window(b);
                int to = -1;
                for (int t = lo; t <= hi; ++t)
                    if (t != s && load[t] + r.t[b] < load[s] && (to < 0 || load[t] < load[to])
                        && apart_ok(b, t, -1))
                        to = t;
                if (to >= 0) {
                    at[b] = to;
                    load[s] -= r.t[b];
                    load[to] += r.t[b];
                    moved = true;
                }
            }
            if (!swaps)
                continue;
            // Swaps out of the fullest stations only: all pairs would cost too much per round.
            const i64 top = *std::max_element(load.begin(), load.end());
            for (int b = 0; b < r.n; ++b)
                for (int d = 0; d < r.n && load[at[b]] == top; ++d) {
                    const int s = at[b], t = at[d];
                    const i64 gain = r.t[b] - r.t[d];
                    if (s == t || gain == 0
                        || std::max(load[s] - gain, load[t] + gain) >= std::max(load[s], load[t]))
                        continue;
                    if (related(b, d))
                        continue;
                    const auto [blo, bhi] = window(b);
                    const auto [dlo, dhi] = window(d);
                    if (t < blo || t > bhi || s < dlo || s > dhi || !apart_ok(b, t, d) || !apart_ok(d, s, b))
                        continue;
                    at[b] = t;
                    at[d] = s;
                    load[s] -= gain;
                    load[t] += gain;
                    moved = true;
                }
        }
        for (auto &s : st)
            s.clear();
        for (int b = 0; b < r.n; ++b)
            st[at[b]].push_back(b);
    }

    // Every station within cycle c and no two blocks in one that must never share it.
    bool within(const Reduced &r, const std::vector<std::vector<int>> &st, i64 c)
    {
        std::vector<int> at(r.n, -1);
        for (std::size_t s = 0; s < st.size(); ++s) {
            i64 sum = 0;
            for (int b : st[s]) {
                sum += r.t[b];
                at[b] = int(s);
            }
            if (sum > c)
                return false;
        }
        for (int b = 0; b < r.n; ++b)
            for (int a : r.apart[b])
                if (at[a] == at[b])
                    return false;
        return true;
    }

    Stations expand(const Reduced &r, const std::vector<std::vector<int>> &blocks)
    {
        Stations out;
        for (const auto &st : blocks) {
            std::vector<int> tasks;
            std::vector<int> sorted = st;
            std::sort(sorted.begin(), sorted.end()); // block numbers are topological
            for (int b : sorted)
                tasks.insert(tasks.end(), r.members[b].begin(), r.members[b].end());
            out.push_back(std::move(tasks));
        }
        return out;
    }

    double station_time(const Problem &p, const std::vector<int> &tasks)
    {
        double s = 0;
        for (int t : tasks)
            s += p.times[std::size_t(t)];
        return s;
    }

    double largest_load(const Problem &p, const Stations &st)
    {
        double m = 0;
        for (const auto &s : st)
            m = std::max(m, station_time(p, s));
        return m;
    }

    // The last guard: an assignment that fails the independent check is never handed out.
    bool verified(Result &res, const Problem &p, double cycle)
    {
        const std::string fault = check_assignment(p, res.stations, cycle);
        if (fault.empty())
            return true;
        res.error = "Internal error: the balancer produced an invalid assignment (" + fault + ").";
        res.stations.clear();
        res.optimal = false;
        return false;
    }

} // namespace

// "1 station", "3 stations".
static std::string stations_text(int m)
{
    return std::to_string(m) + (m == 1 ? " station" : " stations");
}

std::string check_problem(const Problem &p, int first, const std::vector<std::string> *names)
{
    const std::size_t n = p.times.size();
    // A task as the relations' texts name it: its name when the caller has names, else its number.
    const auto task = [&](int u) {
        return names && std::size_t(u) < names->size() ? "\"" + (*names)[std::size_t(u)] + "\""
                                                       : std::to_string(u + first);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const double v = p.times[i];
        if (std::isnan(v))
            return "Task " + std::to_string(i + first) + " has no time (not a number).";
        if (!std::isfinite(v))
            return "Task " + std::to_string(i + first) + " has an infinite time.";
        if (v <= 0)
            return "Task " + std::to_string(i + first) + " has a time of " + num(v)
                + "; every task needs a time above zero.";
        if (v > 1e12)
            return "Task " + std::to_string(i + first) + " has a time of " + num(v)
                + " s, too long to balance.";
    }
    const auto in_range
        = [&](const std::vector<std::pair<int, int>> &pairs, const char *what) -> std::string {
        for (auto [a, b] : pairs)
            for (int x : { a, b })
                if (x < 0 || std::size_t(x) >= n)
                    return std::string("The ") + what + " names task "
                        + std::to_string(std::int64_t(x) + first) + ", but there are only "
                        + std::to_string(n) + " tasks (" + std::to_string(first) + " to "
                        + std::to_string(std::int64_t(n) - 1 + first) + ").";
        return {};
    };
    for (auto [pairs, what] :
        { std::pair { &p.precedence, "precedence" }, std::pair { &p.together, "zoning (share a station)" },
            std::pair { &p.apart, "zoning (never share a station)" } })
        if (auto e = in_range(*pairs, what); !e.empty())
            return e;
    for (auto [a, b] : p.precedence)
        if (a == b)
            return "Task " + task(a) + " is given as its own predecessor.";
    for (auto [a, b] : p.apart)
        if (a == b)
            return "Task " + task(a) + " is asked never to share a station with itself.";
    // A precedence cycle, named task by task.
    std::vector<std::vector<int>> succ(n), pred(n);
    for (auto [a, b] : p.precedence) {
        succ[a].push_back(b);
        pred[b].push_back(a);
    }
    const std::vector<int> order = topological_order(int(n), succ);
    if (order.size() < n) {
        std::vector<char> placed(n, 0);
        for (int v : order)
            placed[v] = 1;
        // Every task left over has a predecessor left over: walk back until one repeats.
        int v = 0;
        while (placed[v])
            ++v;
        std::vector<int> seen_at(n, -1), walk;
        while (seen_at[v] < 0) {
            seen_at[v] = int(walk.size());
            walk.push_back(v);
            for (int u : pred[v])
                if (!placed[u]) {
                    v = u;
                    break;
                }
        }
        std::vector<int> cyc(walk.begin() + seen_at[v], walk.end());
        std::reverse(cyc.begin(), cyc.end());
        std::rotate(
            cyc.begin(), std::min_element(cyc.begin(), cyc.end()), cyc.end()); // from its lowest number
        std::string text = "The precedence relations form a cycle: ";
        for (int u : cyc)
            text += task(u) + " → ";
        text += task(cyc.front()) + ".";
        return text;
    }
    if (!p.apart.empty()) {
        const Reduced r = reduce(p);
        std::vector<int> block(n);
        for (int b = 0; b < r.n; ++b)
            for (int t : r.members[b])
                block[t] = b;
        for (auto [a, b] : p.apart)
            if (block[a] == block[b])
                return "Tasks " + task(a) + " and " + task(b)
                    + " must never share a station, but the zoning and precedence put them in one.";
    }
    return {};
}

std::string check_assignment(const Problem &p, const Stations &stations, double cycle, int first)
{
    const std::size_t n = p.times.size();
    std::vector<int> at(n, -1), pos(n, -1);
    for (std::size_t s = 0; s < stations.size(); ++s) {
        double load = 0;
        for (std::size_t k = 0; k < stations[s].size(); ++k) {
            const int t = stations[s][k];
            if (t < 0 || std::size_t(t) >= n)
                return "station " + std::to_string(s + 1) + " holds an unknown task "
                    + std::to_string(std::int64_t(t) + first);
            if (at[t] >= 0)
                return "task " + std::to_string(t + first) + " is assigned twice";
            at[t] = int(s);
            pos[t] = int(k);
            load += p.times[t];
        }
        if (load > cycle + 1e-9 * std::max(1.0, std::fabs(cycle)))
            return "station " + std::to_string(s + 1) + " takes " + num(load) + ", above the cycle "
                + num(cycle);
    }
    for (std::size_t t = 0; t < n; ++t)
        if (at[t] < 0)
            return "task " + std::to_string(t + first) + " is not assigned";
    for (auto [a, b] : p.precedence)
        if (at[a] > at[b] || (at[a] == at[b] && pos[a] > pos[b]))
            return "task " + std::to_string(a + first) + " must come before task "
                + std::to_string(b + first);
    for (auto [a, b] : p.together)
        if (at[a] != at[b])
            return "tasks " + std::to_string(a + first) + " and " + std::to_string(b + first)
                + " must share a station";
    for (auto [a, b] : p.apart)
        if (at[a] == at[b])
            return "tasks " + std::to_string(a + first) + " and " + std::to_string(b + first)
                + " must not share a station";
    return {};
}

// What the runs of one problem, forwards and backwards, have learnt so far: the proven lower
// bound and the best answer found, in stations (fewest stations) or ticks (shortest cycle); the
// reversed graph has the same blocks and times, so both directions share them.
struct Known {
    std::int64_t lower = 0;
    std::int64_t upper = std::numeric_limits<std::int64_t>::max();
    std::int64_t own = 0; // the last run's own answer, same unit
    double scale = 1;
    bool exact = true; // the exact search ran (false for lines beyond its size)
    bool retry = false; // the last run's error was its time running out
    // How many loads of a station the next run lists to try fullest first (see Decide), and
    // how long its exact search may take after the bounds and the priority rules.
    std::size_t listed_loads = 256;
    double slice = std::numeric_limits<double>::infinity();
    bool upward = false; // the shortest cycle is sought from the bound up, one tick at a time
    bool again = false; // both ends already ran the priority rules: the next runs skip the dear ones
    // Each end's memo, kept from turn to turn for the cycle it was built at: what a turn learnt
    // lets the next one pass over the same failed sets at once, so turns cost little in repeats.
    bool backward = false;
    std::array<std::unique_ptr<Memo>, 2> memos;
    std::array<std::int64_t, 2> memo_cycle { -1, -1 };
    Memo &memo(std::int64_t cycle, int words, std::size_t memory)
    {
        auto &m = memos[backward];
        if (!m || memo_cycle[backward] != cycle) {
            m.reset(); // the old one goes before the new one grows
            m = std::make_unique<Memo>(words, memory / 4);
            memo_cycle[backward] = cycle;
        }
        return *m;
    }
};

static Result fewest_stations_one_way(const Problem &p, double cycle, const Options &options, Known &known)
{
    Timer timer(options);
    Result res;
    res.cycle = cycle;
    if (res.error = check_problem(p); !res.error.empty())
        return res;
    if (!std::isfinite(cycle) || cycle <= 0)
        return res.error = "The cycle time must be a number above zero.", res;
    const std::size_t n = p.times.size();
    if (n == 0)
        return res.optimal = true, res;
    const std::size_t longest
        = std::size_t(std::max_element(p.times.begin(), p.times.end()) - p.times.begin());
    if (p.times[longest] > cycle)
        return res.error = "The cycle time " + num(cycle) + " is below the longest task, task "
                   + std::to_string(longest + 1) + " (" + num(p.times[longest]) + ").",
               res;
    const Reduced r = reduce(p);
    const i64 c = cycle_ticks(cycle, r.scale);
    if (r.longest > c) {
        for (int b = 0; b < r.n; ++b)
            if (r.t[b] > c) {
                std::string names;
                for (int t : r.members[b])
                    names += (names.empty() ? "" : ", ") + std::to_string(t + 1);
                return res.error = "Tasks " + names
                           + " must share a station but together take longer than the cycle time "
                           + num(cycle) + ".",
                       res;
            }
    }
    auto best = best_heuristic(r, c, priorities(r), !known.again);
    int lb = int(std::max<i64>(stations_needed(r, c), known.lower));
    // One station fewer than the rules found: join the neighbours of the least work and smooth
    // the loads; kept while every load stays within the cycle and no zoning ban is broken. Once
    // per end, as for the rules.
    while (!known.again && int(best.size()) > lb && best.size() >= 2 && !timer.expired()) {
        std::size_t join = 0;
        i64 least = std::numeric_limits<i64>::max();
        for (std::size_t s = 0; s + 1 < best.size(); ++s) {
            i64 sum = 0;
            for (std::size_t k : { s, s + 1 })
                for (int b : best[k])
                    sum += r.t[b];
            if (sum < least)
                least = sum, join = s;
        }
        auto trial = best;
        trial[join].insert(trial[join].end(), trial[join + 1].begin(), trial[join + 1].end());
        trial.erase(trial.begin() + std::ptrdiff_t(join) + 1);
        smooth(r, trial, timer);
        if (!within(r, trial, c))
            break;
        best = std::move(trial);
    }
    timer.report(lb, double(best.size()), true);
    const bool exact = r.n <= exact_blocks_limit && best.size() <= std::size_t(exact_stations_limit);
    const Reach q = exact ? reach(r, c) : Reach {};
    Memo &memo = known.memo(c, (r.n + 63) / 64, options.memory_limit_bytes);
    const auto target = [&] { return int(std::min<i64>(i64(best.size()), known.upper)); };
    timer.limit_to(known.slice);
    while (exact && lb < target() && !timer.expired()) {
        Decide d(r, c, lb, q, memo, timer, options.memory_limit_bytes, known.listed_loads);
        const Answer a = d.run();
        if (a == Answer::found) {
            best = d.stations();
            break;
        }
        if (a == Answer::stopped)
            break;
        ++lb;
        timer.report(lb, double(best.size()), true);
    }
    known.lower = std::max<i64>(known.lower, lb);
    known.upper = std::min<i64>(known.upper, i64(best.size()));
    known.own = i64(best.size());
    known.exact = exact;
    res.stations = expand(r, best);
    res.lower_bound_stations = lb;
    res.optimal = lb >= int(best.size());
    res.stopped = !res.optimal;
    res.seconds = timer.seconds();
    res.nodes = timer.nodes;
    verified(res, p, cycle);
    return res;
}

static Result shortest_cycle_one_way(const Problem &p, int m, const Options &options, Known &known)
{
    Timer timer(options);
    Result res;
    if (res.error = check_problem(p); !res.error.empty())
        return res;
    if (m < 1)
        return res.error = "The number of stations must be at least 1.", res;
    if (p.times.empty())
        return res.optimal = true, res;
    const Reduced r = reduce(p);
    known.scale = r.scale;
    // Lower bound: the longest block, the average load, and for each k the k+1 shortest of the
    // k*m+1 longest blocks, of which some station holds k+1.
    std::vector<i64> sorted = r.t;
    std::sort(sorted.rbegin(), sorted.rend());
    i64 lb = std::max(r.longest, ceil_div(r.total, m));
    for (std::size_t k = 1; k <= 64 && k * std::size_t(m) < sorted.size(); ++k) {
        i64 s = 0;
        for (std::size_t j = 0; j <= k; ++j)
            s += sorted[k * std::size_t(m) - j];
        lb = std::max(lb, s);
    }
    // The shortest cycle at which the station bounds allow m stations: first the cheap ones,
    // then the dearer ones from there, galloping up and halving back. Each cycle at which the
    // bounds need more than m stations is infeasible, and so is every shorter one.
    lb = std::max(lb, known.lower);
    const i64 cap = std::max(lb, std::min(r.total, known.upper));
    for (i64 lo = lb, hi = cap; lo < hi;) {
        const i64 mid = lo + (hi - lo) / 2;
        if (stations_needed(r, mid, false) <= m)
            hi = mid;
        else
            lo = mid + 1;
        lb = lo;
    }
    const bool exact_size = r.n <= exact_blocks_limit && m <= exact_stations_limit;
    const auto allows = [&](i64 c) {
        const Reach q = reach(r, c);
        if (stations_needed(r, c, true, &q) > m)
            return false;
        if (!exact_size)
            return true;
        Memo none(1, 0);
        return Decide(r, c, m, q, none, timer, 0, 0).root_fits();
    };
    for (i64 step = 1, lo = lb, hi = cap; lo < hi;) {
        const i64 mid = std::min(hi, lo + step - 1);
        if (allows(mid)) {
            hi = mid;
            step = std::max<i64>(1, (hi - lo) / 2);
        } else {
            lo = mid + 1;
            step *= 2;
        }
        lb = lo;
    }
    const auto prios = priorities(r);
    // Upper bound: the shortest cycle at which the priority rules reach m stations; the dearer
    // fullest-load rule then searches below the cheap rules' cycle only.
    i64 lo = lb, hi = r.total;
    auto best = best_heuristic(r, hi, prios, false);
    if (known.again) { // the rules ran before: once, at the best cycle found
        if (auto st = best_heuristic(r, cap, prios, false); int(st.size()) <= m)
            best = std::move(st);
        hi = lb;
    }
    for (const bool fullest : { false, true }) {
        lo = lb;
        while (lo < hi && !timer.stopped) {
            const i64 mid = lo + (hi - lo) / 2;
            auto st = best_heuristic(r, mid, prios, fullest);
            if (int(st.size()) <= m) {
                best = std::move(st);
                hi = mid;
            } else {
                lo = mid + 1;
            }
            if (timer.expired())
                break;
        }
    }
    const auto load_of = [&](const std::vector<std::vector<int>> &st) {
        i64 mx = 0;
        for (const auto &s : st) {
            i64 v = 0;
            for (int b : s)
                v += r.t[b];
            mx = std::max(mx, v);
        }
        return mx;
    };
    const bool exact = r.n <= exact_blocks_limit && m <= exact_stations_limit;
    if (int(best.size()) > m) {
        // Only the zoning can keep the rules above m stations at a cycle of the whole work.
        Answer a = Answer::stopped;
        std::vector<std::vector<int>> found;
        if (exact) {
            Memo memo((r.n + 63) / 64, options.memory_limit_bytes / 2);
            Decide d(r, r.total, m, reach(r, r.total), memo, timer, options.memory_limit_bytes,
                known.listed_loads);
            a = d.run();
            found = d.stations();
        }
        if (a == Answer::none)
            return res.error = "The zoning cannot be kept with " + stations_text(m)
                       + ": too many tasks must never share one.",
                   res;
        known.retry = a == Answer::stopped;
        if (a == Answer::stopped)
            return res.error = "No assignment to " + stations_text(m)
                       + " that keeps the zoning was found in the time allowed.",
                   res;
        best = std::move(found);
    }
    // The rules' answer, smoothed over all m stations (the empty ones may take work too); once
    // per end, as the runs after the two turns start from the best those found.
    if (int(best.size()) <= m && !known.again) {
        best.resize(std::size_t(m));
        smooth(r, best, timer);
        std::erase_if(best, [](const std::vector<int> &s) { return s.empty(); });
    }
    i64 ub = load_of(best);
    timer.report(double(lb) / r.scale, double(ub) / r.scale, true);
    timer.limit_to(known.slice);
    while (exact && lb < std::min(ub, known.upper) && !timer.expired()) {
        // Close to the bound step up one at a time (each failure raises it); far off, halve.
        const i64 target = std::min(ub, known.upper);
        const i64 c = target - lb > 32 && !known.upward ? lb + (target - lb) / 2 : lb;
        Memo &memo = known.memo(c, (r.n + 63) / 64, options.memory_limit_bytes);
        Decide d(r, c, m, reach(r, c), memo, timer, options.memory_limit_bytes, known.listed_loads);
        const Answer a = d.run();
        if (a == Answer::stopped)
            break;
        if (a == Answer::found) {
            best = d.stations();
            ub = load_of(best);
        } else {
            lb = c + 1;
        }
        timer.report(double(lb) / r.scale, double(ub) / r.scale, true);
    }
    known.lower = std::max(known.lower, lb);
    known.upper = std::min(known.upper, ub);
    known.own = ub;
    known.exact = exact;
    res.stations = expand(r, best);
    res.cycle = largest_load(p, res.stations);
    res.lower_bound_cycle = std::min(double(lb) / r.scale, res.cycle);
    res.optimal = lb >= ub;
    res.stopped = !res.optimal;
    res.seconds = timer.seconds();
    res.nodes = timer.nodes;
    verified(res, p, res.cycle);
    return res;
}

// Some lines are far easier to balance from the end, and some with the loads of more stations
// tried fullest first; which is seldom plain beforehand. So the search runs forwards and on the
// reversed graph in two short turns, sharing what each proved and found, and when that is not
// enough, on four threads at once for the rest of the time: each end, listing few and many
// loads, until one proves its answer or the bounds of all meet. Lines beyond the exact
// search's size get one run each way, half the time each.
static Result both_ways(const Problem &p, const Options &options, bool by_cycle,
    const std::function<Result(const Problem &, const Options &, Known &)> &run)
{
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed
        = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    const double limit
        = std::isfinite(options.time_limit_seconds) ? std::max(0.0, options.time_limit_seconds) : 1e9;
    const bool sliced = p.times.size() <= std::size_t(exact_blocks_limit);
    Problem back = p;
    for (auto &[x, y] : back.precedence)
        std::swap(x, y);
    Known known;
    Result best, failed;
    bool have = false;
    std::int64_t best_value = 0;
    std::uint64_t nodes = 0;
    const auto cancelled = [&] { return options.cancel && options.cancel->load(); };
    const auto take = [&](Result &r, const Known &k, bool backward) {
        nodes += r.nodes;
        known.lower = std::max(known.lower, k.lower);
        known.upper = std::min(known.upper, k.upper);
        if (!r.ok())
            return k.retry || have; // false: the problem itself is at fault
        if (!have || k.own < best_value) {
            if (backward) {
                std::reverse(r.stations.begin(), r.stations.end());
                for (auto &st : r.stations)
                    std::reverse(st.begin(), st.end());
            }
            best = std::move(r);
            best_value = k.own;
            have = true;
        }
        return true;
    };
    const double slice = sliced ? std::min(limit / 4, 0.004) : limit / 2;
    for (int turn = 0; turn < 2; ++turn) {
        const bool backward = turn == 1;
        const double left = limit - elapsed();
        if (turn > 0 && (left <= 0 || cancelled()))
            break;
        Options o = options;
        o.time_limit_seconds = std::max(0.0, sliced ? left : left / (2 - turn));
        if (sliced) // its memo may go on with one of the four searches below, each with a quarter
            o.memory_limit_bytes = options.memory_limit_bytes / 4;
        known.slice = sliced ? std::max(0.0, std::min(slice, left)) : std::numeric_limits<double>::infinity();
        if (options.progress)
            o.progress = [&](const Progress &pr) {
                Progress q = pr;
                if (have) {
                    const double scale = by_cycle ? 1 : known.scale;
                    q.lower_bound = std::max(q.lower_bound, double(known.lower) / scale);
                    q.upper_bound = std::min(q.upper_bound, double(known.upper) / scale);
                }
                options.progress(q);
            };
        known.retry = false;
        known.backward = backward;
        Result r = run(backward ? back : p, o, known);
        const bool retry = known.retry;
        if (!take(r, known, backward)) {
            if (!have)
                return r;
        } else if (!r.ok()) {
            failed = std::move(r);
        }
        if (have && known.lower >= best_value)
            break;
        if (!have && !retry)
            break;
    }
    const double left = limit - elapsed();
    if (sliced && !(have && known.lower >= best_value) && left > 0 && !cancelled()) {
        struct Worker {
            Known known;
            Result result;
        };
        std::array<Worker, 4> workers;
        std::atomic<bool> stop { false };
        std::mutex mu;
        std::condition_variable cv;
        int finished = 0;
        double shown_lower = -std::numeric_limits<double>::infinity();
        double shown_upper = std::numeric_limits<double>::infinity();
        if (have) {
            const double scale = by_cycle ? 1 : known.scale;
            shown_lower = double(known.lower) / scale;
            shown_upper = double(known.upper) / scale;
        }
        bool fresh = false;
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            Known &k = workers[i].known;
            k.lower = known.lower;
            k.upper = known.upper;
            k.scale = known.scale;
            k.again = have; // both ends ran their priority rules in the turns above
            k.backward = i % 2 == 1;
            k.listed_loads = i < 2 ? 256 : 4096;
            k.upward = i >= 2; // while the others halve the gap from above
            if (i < 2) {
                k.memos[k.backward] = std::move(known.memos[k.backward]);
                k.memo_cycle = known.memo_cycle;
            }
            threads.emplace_back([&, i] {
                Worker &w = workers[i];
                Options o = options;
                o.cancel = &stop;
                o.time_limit_seconds = left;
                o.memory_limit_bytes = options.memory_limit_bytes / 4;
                o.progress = [&](const Progress &pr) {
                    const std::lock_guard lock(mu);
                    shown_lower = std::max(shown_lower, pr.lower_bound);
                    shown_upper = std::min(shown_upper, pr.upper_bound);
                    fresh = true;
                    if (shown_lower >= shown_upper)
                        stop = true; // one proved what another found
                    cv.notify_all();
                };
                try {
                    w.result = run(w.known.backward ? back : p, o, w.known);
                } catch (const std::exception &) { // out of memory: the others' answers stand
                    w.result = Result {};
                    w.result.error = "The balancer ran out of memory.";
                    w.known.retry = true;
                }
                const std::lock_guard lock(mu);
                ++finished;
                if (!w.result.ok() ? !w.known.retry : w.known.lower >= w.known.own)
                    stop = true; // proven, or the problem itself is at fault
                cv.notify_all();
            });
        }
        {
            std::unique_lock lock(mu);
            auto shown = std::chrono::steady_clock::now();
            while (finished < 4) {
                cv.wait_for(lock, std::chrono::milliseconds(10));
                if (cancelled())
                    stop = true;
                const auto now = std::chrono::steady_clock::now();
                if (options.progress && fresh && now - shown >= std::chrono::milliseconds(100)) {
                    const Progress q { shown_lower, shown_upper, elapsed(), 0 };
                    fresh = false;
                    shown = now;
                    lock.unlock();
                    options.progress(q);
                    lock.lock();
                }
            }
        }
        for (auto &t : threads)
            t.join();
        for (auto &w : workers)
            if (!take(w.result, w.known, w.known.backward)) {
                if (!have)
                    return w.result;
            } else if (!w.result.ok() && !have) {
                failed = std::move(w.result);
            }
    }
    if (!have)
        return failed;
    best.optimal = known.lower >= best_value;
    best.stopped = !best.optimal;
    if (by_cycle)
        best.lower_bound_stations = int(std::min<std::int64_t>(known.lower, best.station_count()));
    else
        best.lower_bound_cycle = std::min(best.cycle, double(known.lower) / known.scale);
    best.seconds = elapsed();
    best.nodes = nodes;
    verified(best, p, best.cycle);
    return best;
}

Result fewest_stations(const Problem &p, double cycle, const Options &options)
{
    return both_ways(p, options, true, [&](const Problem &q, const Options &o, Known &k) {
        return fewest_stations_one_way(q, cycle, o, k);
    });
}

Result shortest_cycle(const Problem &p, int m, const Options &options)
{
    return both_ways(p, options, false,
        [&](const Problem &q, const Options &o, Known &k) { return shortest_cycle_one_way(q, m, o, k); });
}

} // namespace tmu::balance
