#include "table/band_table.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <stdexcept>

#include "system/thread_team.h"
#include "table/opt_rows.h"
#include "table/span_reads.h"

namespace {

// Spans up to these compute in 8-bit and 16-bit lanes: OPT of an interval is at most
// (L + 1) / 2 and a candidate one more, within 255 in unsigned bytes for L <= 508 and within
// 32,767 in signed 16-bit lanes for L <= 65,532.
constexpr int32_t byteSpanLimit = 500;
constexpr int32_t narrowSpanLimit = 60000;

// The most bytes a thread keeps of the rows it computed last, as values ready to read.
constexpr std::size_t mostRecentBytes = std::size_t{16} << 20;

// The rows of a block of the prefixes' pass.
constexpr int32_t prefixBlock = 4096;

// The values a row buffer holds beyond the L + 1 of a row: the 0 before its first column and
// what decoding eight at a time writes past its last.
constexpr std::size_t rowPadding = 17;

// The fewest rows a piece of the fill takes in spans: each piece computes the last L rows
// below it again (see Fill_Piece), which costs little beside this many rows of its own.
constexpr int32_t pieceSpans = 64;

// Gives the number of rows of each piece of the fill of an n-base sequence with span L.
int32_t Piece_Rows(int32_t n, int32_t span, int32_t threads) {
    const int64_t most = int64_t{pieceSpans} * (span + 1);
    const int64_t spread = n / (4 * int64_t{std::max(threads, 1)});
    const int64_t least = 4 * int64_t{span + 1};
    return static_cast<int32_t>(
        std::clamp<int64_t>(std::min(most, spread), least, std::max<int64_t>(least, n)));
}

// Gives the number of 64-bit words a band row of span L takes.
int32_t Words_Per_Row(int32_t span) {
    return (span + 1 + 63) / 64;
}

// Gives the bytes of lanes of a band of span L: 1, 2 or 4.
long double Lane_Bytes(int32_t span) {
    return span <= byteSpanLimit     ? sizeof(uint8_t)
           : span <= narrowSpanLimit ? sizeof(int16_t)
                                     : sizeof(int32_t);
}

// Gives the bytes one thread of the fill of span L takes for its own buffers (see
// Band_Scratch) with pieces of the given number of rows.
long double Thread_Bytes(int32_t span, int32_t rows) {
    const long double columns = static_cast<long double>(span) + 1 + rowPadding;
    const long double lane = Lane_Bytes(span);
    const long double recent = (static_cast<long double>(span) + 1) * columns * lane;
    return (3 * columns +
            Pairing_Model::letterCount * (static_cast<long double>(rows) + span + 1)) *
               lane +
           (static_cast<long double>(span) + 1) * Words_Per_Row(span) * sizeof(uint64_t) +
           (recent <= mostRecentBytes ? recent : 0) + 4096;
}

// Gives the threads the fill of an n-base band of span L takes of the threads asked: as many
// as keep their own buffers within a quarter of the band or 16 MB, whichever is more, and
// at least one, since the buffers of a long span (its last L rows again) grow with L * L.
int32_t Fill_Threads(int32_t n, int32_t span, int32_t threads) {
    const long double band = static_cast<long double>(n) * Words_Per_Row(span) * sizeof(uint64_t);
    const long double allowed = std::max<long double>(band / 4, 16.0L * 1024 * 1024);
    const long double perThread = Thread_Bytes(span, Piece_Rows(n, span, 1));
    const auto fit = static_cast<int64_t>(allowed / perThread);
    return static_cast<int32_t>(std::clamp<int64_t>(fit, 1, std::max(threads, 1)));
}

// One thread's buffers for rows of the band in lanes of V.
template <typename V>
struct Band_Scratch {
    // OPT(i, i + k) of the row being computed, and the best candidate of each column so far.
    std::vector<V> value;
    std::vector<V> best;
    // OPT(t + 1, t + m) of the row t + 1 read, at m = 0, 1, ...
    std::vector<V> inside;
    // When it fits: the last L + 1 rows computed as values, row r at slot r % (L + 1), each
    // laid out as inside is, so that they need no decoding; empty otherwise.
    std::vector<V> recent;
    std::size_t slotLength = 0;
    // For each letter, at p - partnerFrom: all ones when that letter pairs with position p.
    std::vector<V> partner;
    int32_t partnerFrom = 0;
    int32_t partnerLength = 0;
    // The rows below the piece that it computes again, from its end on.
    std::vector<uint64_t> below;
};

// What the fill of one band shares between its threads.
struct Band_Job {
    const Pair_Rule* rule = nullptr;
    int32_t n = 0;
    int32_t span = 0;
    int32_t minHairpin = 0;
    int32_t wordsPerRow = 0;
    uint64_t* words = nullptr;
};

// Writes OPT(r, r) .. OPT(r, r + count - 1) of the row with the given bits to out[1 ..],
// and 0 = OPT(r, r - 1) to out[0]; out holds count + rowPadding values.
template <typename V>
void Decode_Row(const uint64_t* bits, int32_t count, V* out) {
    out[0] = 0;
    V value = 0;
    for (int32_t k = 0; k < count; k += 8) {
        const auto byte = static_cast<uint32_t>((bits[k >> 6] >> (k & 63)) & 0xFF);
        const V* sums = opt_rows_detail::prefixSums<V>.sums[byte];
        for (int32_t b = 0; b < 8; ++b) out[1 + k + b] = static_cast<V>(value + sums[b]);
        value = static_cast<V>(value + sums[7]);
    }
}

// Computes row i of the band over columns i .. last, the rows i + 1 .. last being done,
// and writes its bits to rowBits. rowOf gives the bits of a row below.
//
// The recurrence, for a pair t..j with j - t <= L and the least hairpin inside:
//     OPT(i, j) = max(OPT(i, j - 1), max over t pairing with j of
//                     OPT(i, t - 1) + 1 + OPT(t + 1, j - 1)).
// It runs over t increasing: once the candidates of the partners before t are in,
// OPT(i, t - 1) is final, and t adds its candidate to every column j it pairs with at once,
// reading row t + 1 as one stretch.
template <typename V, typename Row_Of>
inline __attribute__((always_inline)) void Fill_Row_Body(const Band_Job& job, Band_Scratch<V>& s,
                                                         int32_t i, int32_t last,
                                                         const Row_Of& rowOf, uint64_t* rowBits) {
    const int32_t count = last - i + 1;
    const int32_t minHairpin = job.minHairpin;
    const bool keepsRecent = !s.recent.empty();
    const auto slot = [&](int32_t r) {
        return s.recent.data() + static_cast<std::size_t>(r % (job.span + 1)) * s.slotLength;
    };
    V* __restrict value = keepsRecent ? slot(i) + 1 : s.value.data();
    V* __restrict best = s.best.data();
    std::fill(best, best + count, V{0});
    int32_t final = 0;
    for (int32_t t = i; t + minHairpin + 1 <= last; ++t) {
        const int32_t k = t - i;
        for (; final < k; ++final) {
            value[final] = std::max(final > 0 ? value[final - 1] : V{0}, best[final]);
        }
        const V left = static_cast<V>((k > 0 ? value[k - 1] : V{0}) + 1);
        V* inside = keepsRecent ? slot(t + 1) : s.inside.data();
        if (!keepsRecent) Decode_Row(rowOf(t + 1), last - t - 1, inside);
        const V* __restrict mask = s.partner.data() +
                                   static_cast<std::size_t>(job.rule->Code(t)) *
                                       static_cast<std::size_t>(s.partnerLength) -
                                   s.partnerFrom;
        // Column j takes left + OPT(t + 1, j - 1), at inside[j - t - 1].
        const int32_t from = t + minHairpin + 1;
        V* __restrict to = best - i;
        const V* __restrict in = inside - t - 1;
        for (int32_t j = from; j <= last; ++j) {
            to[j] = std::max(to[j], static_cast<V>(static_cast<V>(left + in[j]) & mask[j]));
        }
    }
    for (; final < count; ++final) {
        value[final] = std::max(final > 0 ? value[final - 1] : V{0}, best[final]);
    }
    if (keepsRecent) value[-1] = 0;
    std::fill(rowBits, rowBits + job.wordsPerRow, uint64_t{0});
    V before = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (value[k] != before) rowBits[k >> 6] |= uint64_t{1} << (k & 63);
        before = value[k];
    }
}

// Multiversioned functions cannot be templates, so each lane type has its own, built for
// processors with AVX2 and for plain x86-64, chosen at run time; ThreadSanitizer builds take
// plain x86-64, as its runtime is not set up when the chooser runs; other processors their own.
#if !defined(__x86_64__) || defined(__SANITIZE_THREAD__)
#define RNA_BAND_MULTIVERSIONED
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RNA_BAND_MULTIVERSIONED
#endif
#endif
#ifndef RNA_BAND_MULTIVERSIONED
#define RNA_BAND_MULTIVERSIONED __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif

// The rows of a piece: those of the band, and below the piece's end its own copies.
struct Piece_Rows_Of {
    const Band_Job* job;
    uint64_t* below;
    int32_t end;
    uint64_t* operator()(int32_t r) const {
        const auto perRow = static_cast<std::size_t>(job->wordsPerRow);
        return r >= end ? below + static_cast<std::size_t>(r - end) * perRow
                        : job->words + static_cast<std::size_t>(r) * perRow;
    }
};

RNA_BAND_MULTIVERSIONED void Fill_Row(const Band_Job& job, Band_Scratch<uint8_t>& s, int32_t i,
                                      int32_t last, const Piece_Rows_Of& rowOf, uint64_t* rowBits) {
    Fill_Row_Body(job, s, i, last, rowOf, rowBits);
}

RNA_BAND_MULTIVERSIONED void Fill_Row(const Band_Job& job, Band_Scratch<int16_t>& s, int32_t i,
                                      int32_t last, const Piece_Rows_Of& rowOf, uint64_t* rowBits) {
    Fill_Row_Body(job, s, i, last, rowOf, rowBits);
}

RNA_BAND_MULTIVERSIONED void Fill_Row(const Band_Job& job, Band_Scratch<int32_t>& s, int32_t i,
                                      int32_t last, const Piece_Rows_Of& rowOf, uint64_t* rowBits) {
    Fill_Row_Body(job, s, i, last, rowOf, rowBits);
}

// Sets the buffers up for rows of span L and pieces of the given number of rows.
template <typename V>
void Prepare(Band_Scratch<V>& s, const Band_Job& job, int32_t pieceRows) {
    const std::size_t columns = static_cast<std::size_t>(job.span) + 1 + rowPadding;
    s.value.assign(columns, 0);
    s.best.assign(columns, 0);
    s.inside.assign(columns, 0);
    s.partnerLength = pieceRows + job.span + 1;
    s.partner.assign(static_cast<std::size_t>(Pairing_Model::letterCount) *
                         static_cast<std::size_t>(s.partnerLength),
                     0);
    s.below.assign(
        static_cast<std::size_t>(job.span + 1) * static_cast<std::size_t>(job.wordsPerRow), 0);
    s.slotLength = columns;
    const std::size_t recentLength = (static_cast<std::size_t>(job.span) + 1) * columns;
    if (recentLength * sizeof(V) <= mostRecentBytes) s.recent.assign(recentLength, 0);
}

// Computes the rows start .. end - 1 of the band. Row i reads only the rows i + 1 ..
// i + L over the columns up to i + L, and OPT of an interval depends on its bases alone, so
// the piece first computes the rows end .. cap of the sequence cut at cap = end + L - 1 into
// its own buffer, and never waits for the piece below.
template <typename V>
void Fill_Piece(const Band_Job& job, Band_Scratch<V>& s, int32_t start, int32_t end) {
    const int32_t cap = std::min(job.n - 1, end - 1 + job.span);
    s.partnerFrom = start;
    for (int32_t letter = 0; letter < Pairing_Model::letterCount; ++letter) {
        V* masks = s.partner.data() +
                   static_cast<std::size_t>(letter) * static_cast<std::size_t>(s.partnerLength);
        for (int32_t p = start; p <= cap; ++p) {
            masks[p - start] = job.rule->Model().Codes_Pair(letter, job.rule->Code(p))
                                   ? static_cast<V>(~V{0})
                                   : V{0};
        }
    }
    const Piece_Rows_Of rowOf{&job, s.below.data(), end};
    for (int32_t i = cap; i >= start; --i) {
        const int32_t last = std::min(i + job.span, cap);
        Fill_Row(job, s, i, last, rowOf, rowOf(i));
    }
}

// Computes every row of the band in pieces taken from a queue by up to threads threads.
template <typename V>
void Fill_Band(const Band_Job& job, const std::function<void(double)>& progress, int32_t threads) {
    const int32_t pieceRows = Piece_Rows(job.n, job.span, threads);
    const int32_t pieces = (job.n + pieceRows - 1) / pieceRows;
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> done{0};
    Run_Thread_Team(std::min(threads, pieces), [&](int32_t member) {
        Band_Scratch<V> s;
        Prepare(s, job, pieceRows);
        for (int32_t piece = next.fetch_add(1); piece < pieces; piece = next.fetch_add(1)) {
            const int32_t start = piece * pieceRows;
            Fill_Piece(job, s, start, std::min(job.n, start + pieceRows));
            const int32_t finished = done.fetch_add(1) + 1;
            if (member == 0 && progress) {
                progress(0.95 * finished / pieces);
            }
        }
    });
}

// Raises to[j] to left + in[j] for every j from from to last where mask[j] is all ones.
RNA_BAND_MULTIVERSIONED void Add_Prefix_Candidates(int32_t* __restrict to,
                                                   const int32_t* __restrict in,
                                                   const int32_t* __restrict mask, int32_t from,
                                                   int32_t last, int32_t left) {
    for (int32_t j = from; j <= last; ++j) to[j] = std::max(to[j], (left + in[j]) & mask[j]);
}

// Computes prefix[j + 1] = OPT(0, j) for every j from the band, by the recurrence of the
// rows with i = 0 and no end: over t increasing, OPT(0, t - 1) is final once the partners
// before t are in, and t adds its candidate to the columns t + L at most, reading row t + 1
// of the band.
void Fill_Prefixes(const Band_Job& job, int32_t* prefix) {
    const std::size_t columns = static_cast<std::size_t>(job.span) + 1 + rowPadding;
    std::vector<int32_t> inside(columns);
    const std::size_t masksLength =
        static_cast<std::size_t>(prefixBlock) + static_cast<std::size_t>(job.span) + 1;
    std::vector<int32_t> masks(Pairing_Model::letterCount * masksLength);
    std::fill(prefix, prefix + job.n + 1, 0);
    for (int32_t start = 0; start < job.n; start += prefixBlock) {
        const int32_t end = std::min(job.n, start + prefixBlock);
        const int32_t cap = std::min(job.n - 1, end - 1 + job.span);
        for (int32_t letter = 0; letter < Pairing_Model::letterCount; ++letter) {
            int32_t* of = masks.data() + static_cast<std::size_t>(letter) * masksLength;
            for (int32_t p = start; p <= cap; ++p) {
                of[p - start] = job.rule->Model().Codes_Pair(letter, job.rule->Code(p)) ? -1 : 0;
            }
        }
        for (int32_t t = start; t < end; ++t) {
            if (t > 0) prefix[t] = std::max(prefix[t - 1], prefix[t]);
            const int32_t last = std::min(t + job.span, job.n - 1);
            const int32_t from = t + job.minHairpin + 1;
            if (from > last) continue;
            Decode_Row(job.words + static_cast<std::size_t>(t + 1) *
                                       static_cast<std::size_t>(job.wordsPerRow),
                       last - t - 1, inside.data());
            const int32_t* mask =
                masks.data() + static_cast<std::size_t>(job.rule->Code(t)) * masksLength - start;
            Add_Prefix_Candidates(prefix + 1, inside.data() - t - 1, mask, from, last,
                                  prefix[t] + 1);
        }
    }
    if (job.n > 0) prefix[job.n] = std::max(prefix[job.n - 1], prefix[job.n]);
}

}  // namespace

Band_Table::Band_Table(const std::string& bases, const Pairing_Model& model,
                       const Hard_Constraints& unpaired)
    : rule(unpaired.Unpaired_Unpairable(bases), model, unpaired),
      n(static_cast<int32_t>(
          std::min<std::size_t>(bases.size(), std::numeric_limits<int32_t>::max()))),
      span(static_cast<int32_t>(std::min<int64_t>(model.Max_Span(), n))),
      wordsPerRow(Words_Per_Row(span)) {}

bool Band_Table::Reserve() {
    if (!prefix.empty()) return true;
    try {
        words.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(wordsPerRow), 0);
        prefix.assign(static_cast<std::size_t>(n) + 1, 0);
    } catch (const std::bad_alloc&) {
        words = {};
        prefix = {};
        return false;
    } catch (const std::length_error&) {
        words = {};
        prefix = {};
        return false;
    }
    return true;
}

int32_t Band_Table::Band_Value(int32_t i, int32_t j) const {
    const uint64_t* row =
        words.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(wordsPerRow);
    const int32_t b = j - i;
    int32_t value = 0;
    for (int32_t w = 0; w < (b >> 6); ++w) value += opt_rows_detail::Count_Bits(row[w]);
    return value + opt_rows_detail::Count_Bits(row[b >> 6] & (~0ULL >> (63 - (b & 63))));
}

int32_t Band_Table::Opt(int32_t i, int32_t j) const {
    return span_reads::Opt(prefix, span, i, j,
                           [this](int32_t a, int32_t b) { return Band_Value(a, b); });
}

void Band_Table::Optimal_Ts(int32_t i, int32_t j, std::vector<int32_t>& optimalTs) const {
    span_reads::Optimal_Ts(*this, rule, i, j, optimalTs);
}

int32_t Band_Table::Lane_Bits(int32_t maxSpan) {
    return maxSpan <= byteSpanLimit ? 8 : maxSpan <= narrowSpanLimit ? 16 : 32;
}

int32_t Band_Table::Fill(const Fill_Progress_Call& progress, int32_t threads, int32_t laneBits) {
    const int32_t wanted = std::max(Lane_Bits(span), laneBits);
    const int32_t bits = wanted <= 8 ? 8 : wanted <= 16 ? 16 : 32;
    if (n == 0 || !Reserve()) return bits;
    Band_Job job{&rule, n, span, rule.Model().Min_Hairpin(), wordsPerRow, words.data()};
    threads = Fill_Threads(n, span, threads);
    if (bits == 8) {
        Fill_Band<uint8_t>(job, progress, threads);
    } else if (bits == 16) {
        Fill_Band<int16_t>(job, progress, threads);
    } else {
        Fill_Band<int32_t>(job, progress, threads);
    }
    Fill_Prefixes(job, prefix.data());
    if (progress) progress(1.0);
    return bits;
}

std::size_t Band_Table::Estimated_Bytes(std::size_t n, int32_t maxSpan, int32_t threads) {
    const long double length = static_cast<long double>(n);
    const auto span = static_cast<int32_t>(
        std::min<long double>(std::max(maxSpan, 1), std::min<long double>(length, INT32_MAX)));
    const auto bases = static_cast<int32_t>(std::min<long double>(length, INT32_MAX));
    const long double perRow = Words_Per_Row(span) * sizeof(uint64_t);
    const long double prefixPass =
        (Pairing_Model::letterCount * (prefixBlock + static_cast<long double>(span) + 1) + span +
         1 + rowPadding) *
        sizeof(int32_t);
    const int32_t team = Fill_Threads(bases, span, threads);
    const long double bytes = length * (perRow + sizeof(int32_t) + 1) + sizeof(int32_t) +
                              prefixPass + Thread_Bytes(span, Piece_Rows(bases, span, team)) * team;
    const auto most = static_cast<long double>(std::numeric_limits<std::size_t>::max());
    return bytes >= most ? std::numeric_limits<std::size_t>::max()
                         : static_cast<std::size_t>(bytes);
}
