#include "in_pieces/text_to_binary_in_pieces.hpp"

#include "config/catalogue.hpp"
#include "config/settings_image.hpp"
#include "in_pieces/piece_reader.hpp"
#include "io/byte_source.hpp"
#include "io/processors.hpp"
#include "io/signal_mask.hpp"
#include "to_binary/partial_run.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace optswap {

namespace {

constexpr unsigned kMostWorkers = 32;
// The warnings all pieces waiting for their turn may keep, one byte each. A
// piece that warns more often than its share (possible only where a line
// runs on far past its piece's end) is converted again in order, straight
// onto the messages, so memory stays bounded whatever the file.
constexpr std::size_t kKeptWarningBytes = 16 * 1024 * 1024;
constexpr std::size_t kMostKeptWarnings = 512 * 1024;
// The room each slot gets for warnings before any worker starts: one
// warning for every 16 bytes of a piece. A worker's first allocation makes
// the C library set up memory of its own for the thread, mapping and
// unmapping pages, which holds up every thread of the process; with this
// room, workers allocate nothing for any usual file.
constexpr std::size_t kWarningsRoomAtStart = 64 * 1024;

// What a piece reports, kept until the main thread hands it over in file
// order, up to a most that keeps memory bounded: its warnings, one byte
// each, or its findings. Each keeper names where the reports go (Out) and
// makes what reports them there straight from a run in the main thread
// (here), which begins at a given offset of the file.
template <class Report, class Reports>
class Kept : public Reports {
public:
    void reserve(std::size_t count) { kept_.reserve(count); }
    // For a run that begins at offset begin of the file.
    void clear(std::size_t most, std::uint64_t begin) {
        kept_.clear();
        most_ = most;
        overflowed_ = false;
        begin_ = begin;
    }
    bool overflowed() const { return overflowed_; }

protected:
    void keep(Report report) {
        if (kept_.size() < most_)
            kept_.push_back(std::move(report));
        else
            overflowed_ = true;
    }

    std::vector<Report> kept_;
    std::uint64_t begin_ = 0;

private:
    std::size_t most_ = 0;
    bool overflowed_ = false;
};

class KeptWarnings final : public Kept<std::uint8_t, Warnings> {
public:
    using Out = ByteSink;
    static constexpr std::size_t kRoomAtStart = kWarningsRoomAtStart;

    static WarningLines here(ByteSink& sink, const std::uint64_t&) { return WarningLines(sink); }
    void add(Warning, std::uint8_t option_char) override { keep(option_char); }
    void hand_over(ByteSink& sink) { write_kept_warnings(sink, kept_); }
};

class KeptFindings final : public Kept<Finding, FindingSink> {
public:
    using Out = FindingSink;
    // The findings go over as they are kept, so each piece keeps its own
    // in a list made afresh: room made at the start would go with the
    // first piece's.
    static constexpr std::size_t kRoomAtStart = 0;

    // Moves each finding from the offsets of its run to those of the file.
    class Here final : public FindingSink {
    public:
        Here(FindingSink& findings, const std::uint64_t& begin) : findings_(findings), begin_(begin) {}
        void add(Finding finding) override {
            finding.offset += begin_;
            findings_.add(std::move(finding));
        }

    private:
        FindingSink& findings_;
        const std::uint64_t& begin_;
    };

    static Here here(FindingSink& findings, const std::uint64_t& begin) { return Here(findings, begin); }
    // Kept at the offsets of the file, by the worker, so that the main
    // thread hands them over without a look at any of them.
    void add(Finding finding) override {
        finding.offset += begin_;
        keep(std::move(finding));
    }
    void hand_over(FindingSink& findings) { findings.add_chunk(std::move(kept_)); }
};

using SourceBuffer = std::span<std::uint8_t, ByteSource::kBufferSize>;

// Applies the options bytes delivers to image, from the carried values
// start; reports go to a Warnings or a FindingSink.
template <class Reports>
CarriedState convert_piece(ByteReader& bytes, SourceBuffer buffer, SettingsImage& image,
                           Reports& reports, CarriedValues start) {
    ByteSource source(bytes, buffer);
    return apply_option_text(source, image, reports, start);
}

// Lays the changes of a later piece over the image of the pieces before it,
// which gives the image of one run from the start. A piece starts from the
// initial image, and each option changes a field from its first byte on (a
// number, or a string and its terminator, whatever stood behind it), so the
// bytes a piece changed are a run from each field's start, which its image
// counts. Only two options depend on what came before: -D appends to the -D
// text, and -p- asks whether a -u came first. The piece guessed both (item
// 307 full, so its -D changes nothing; -u as the earlier pieces said), and
// its image is used only when the guesses it read were right.
void overlay(SettingsImage& image, const SettingsImage& later) {
    for (const ConfigItem& item : kItems) {
        if (!item.written)
            continue;
        const std::span<const std::uint8_t> changed = later.changed_bytes(item.identifier);
        std::copy(changed.begin(), changed.end(), image.field(item.identifier).begin());
        image.mark_changed(item.identifier, changed.size());
    }
}

// A piece converted by a worker from the initial image and a guessed state.
template <class Kept>
struct PieceResult {
    SettingsImage image;
    Kept reports;
    CarriedValues guess;
    CarriedState facts;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool complete = false;  // read to its end with every message kept
};

template <class Kept>
bool guesses_hold(const PieceResult<Kept>& piece, CarriedValues actual) {
    return (!piece.facts.read_start_u_option_seen() ||
            piece.guess.u_option_seen == actual.u_option_seen) &&
           (!piece.facts.read_start_d_text_length() ||
            piece.guess.d_text_length == actual.d_text_length);
}

template <class Kept>
CarriedValues values_after(const PieceResult<Kept>& piece, CarriedValues before) {
    return {before.u_option_seen || piece.facts.u_option_in_run(),
            piece.facts.read_start_d_text_length() ? piece.facts.values().d_text_length
                                                   : before.d_text_length};
}

std::unique_ptr<std::uint8_t[]> uninitialised_buffer(std::size_t size) {
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]);
}

// The pieces of one file and the hand-over of their results: workers take
// pieces in order and fill slots; the main thread applies the slots in
// order and frees them. A worker waits for a free slot, so memory stays
// bounded however large the file is.
template <class Kept>
class Pieces {
public:
    Pieces(int fd, std::uint64_t size, std::uint64_t piece_size, unsigned workers)
        : fd_(fd), piece_size_(std::max<std::uint64_t>(piece_size, 1)),
          count_(std::max<std::uint64_t>(1, (size + piece_size_ - 1) / piece_size_)),
          slots_(2 * workers) {
        for (Slot& slot : slots_)
            slot.result.reports.reserve(Kept::kRoomAtStart);
    }

    std::uint64_t count() const { return count_; }
    // Piece i ends after the first line end at or after its boundary; the
    // last piece runs to the end of the file.
    std::uint64_t boundary(std::uint64_t i) const {
        return i + 1 == count_ ? kNoBoundary : (i + 1) * piece_size_ - 1;
    }

    // A worker's loop, in the buffer the main thread gave it: a worker
    // allocates nothing but the warnings of its pieces.
    void work(SourceBuffer source_buffer);
    PieceResult<Kept>& wait_for(std::uint64_t i);
    void release(std::uint64_t i, CarriedValues state);
    // Lets the workers take pieces: only once all have started, so that
    // none takes a processor from the thread starting the others.
    void start();
    void stop();

private:
    struct Slot {
        PieceResult<Kept> result;
        bool ready = false;
    };

    bool claim(std::uint64_t& i);
    void convert(std::uint64_t i, PieceResult<Kept>& result, SourceBuffer source_buffer);
    Slot& slot(std::uint64_t i) { return slots_[i % slots_.size()]; }

    const int fd_;
    const std::uint64_t piece_size_;
    const std::uint64_t count_;
    std::atomic<bool> stopping_{false};
    bool started_ = false;
    std::atomic<bool> u_option_seen_guess_{true};  // until the first piece has told
    std::mutex mutex_;
    // One for each side, so that a finished piece wakes only the main
    // thread and a freed slot only one worker.
    std::condition_variable piece_done_;
    std::condition_variable claimable_;
    std::uint64_t next_ = 0;     // the next piece a worker takes
    std::uint64_t applied_ = 0;  // the pieces the main thread is done with
    std::vector<Slot> slots_;
};

template <class Kept>
bool Pieces<Kept>::claim(std::uint64_t& i) {
    std::unique_lock lock(mutex_);
    claimable_.wait(lock, [&] {
        return stopping_ || (started_ && (next_ == count_ || next_ < applied_ + slots_.size()));
    });
    if (stopping_ || next_ == count_)
        return false;
    i = next_++;
    return true;
}

template <class Kept>
void Pieces<Kept>::convert(std::uint64_t i, PieceResult<Kept>& result, SourceBuffer source_buffer) {
    result.image = SettingsImage();
    result.complete = false;
    result.guess = i == 0 ? CarriedValues{}
                          : guess_for_later_part(u_option_seen_guess_.load());
    const auto begin =
        i == 0 ? 0 : offset_after_line_end(fd_, i * piece_size_ - 1, boundary(i), source_buffer);
    if (!begin)
        return;  // the main thread finds out whether it holds anything
    // A power of two: a vector that grows by doubling reaches it exactly.
    result.reports.clear(std::bit_floor(std::min(kMostKeptWarnings, kKeptWarningBytes / slots_.size())), *begin);
    result.begin = *begin;
    PieceReader bytes(fd_, *begin, boundary(i), PieceReader::OnFailure::end_quietly,
                          &stopping_);
    result.facts = convert_piece(bytes, source_buffer, result.image, result.reports, result.guess);
    result.end = bytes.offset();
    result.complete = !bytes.failed() && !result.reports.overflowed();
}

template <class Kept>
void Pieces<Kept>::work(SourceBuffer source_buffer) {
    std::uint64_t i = 0;
    while (claim(i)) {
        Slot& done = slot(i);
        try {
            convert(i, done.result, source_buffer);
        } catch (const std::bad_alloc&) {
            done.result.complete = false;  // the main thread converts it
        }
        {
            const std::lock_guard lock(mutex_);
            done.ready = true;
        }
        piece_done_.notify_one();
    }
}

template <class Kept>
PieceResult<Kept>& Pieces<Kept>::wait_for(std::uint64_t i) {
    std::unique_lock lock(mutex_);
    piece_done_.wait(lock, [&] { return slot(i).ready; });
    return slot(i).result;
}

template <class Kept>
void Pieces<Kept>::release(std::uint64_t i, CarriedValues state) {
    u_option_seen_guess_.store(state.u_option_seen);
    {
        const std::lock_guard lock(mutex_);
        slot(i).ready = false;
        applied_ = i + 1;
    }
    claimable_.notify_one();
}

template <class Kept>
void Pieces<Kept>::start() {
    {
        const std::lock_guard lock(mutex_);
        started_ = true;
    }
    claimable_.notify_all();
}

template <class Kept>
void Pieces<Kept>::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    claimable_.notify_all();
}

// The worker threads; leaving the run, however it ends, stops and joins them.
template <class Kept>
class Workers {
public:
    // They start with every signal blocked, so signals reach the main
    // thread only, where the program handles them.
    Workers(Pieces<Kept>& pieces, unsigned count) : pieces_(pieces) {
        [[maybe_unused]] const AllSignalsBlocked blocked;
        try {
            threads_.reserve(count);
            for (unsigned i = 0; i < count; ++i) {
                buffers_.push_back(uninitialised_buffer(ByteSource::kBufferSize));
                std::uint8_t* const buffer = buffers_.back().get();
                threads_.emplace_back([&pieces, buffer] { pieces.work(SourceBuffer(buffer, ByteSource::kBufferSize)); });
            }
        } catch (const std::exception&) {
            // No more threads or memory: those there are do the work.
        }
        pieces.start();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() {
        pieces_.stop();
        for (std::thread& thread : threads_)
            thread.join();
    }
    bool any() const { return !threads_.empty(); }

private:
    Pieces<Kept>& pieces_;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;  // one for each thread, outliving it
    std::vector<std::thread> threads_;
};

unsigned worker_count(unsigned asked) {
    if (asked != 0)
        return asked;
    return std::clamp(usable_processors(), 1u, kMostWorkers);
}

}  // namespace

bool worth_converting_in_pieces(std::uint64_t size) {
    return size >= 4 * PieceLayout().piece_size && usable_processors() > 1;
}

namespace {

// The run in pieces, its reports kept by Kept until they go to out.
template <class Kept>
void convert_in_pieces(int fd, std::uint64_t size, ByteSink& destination, typename Kept::Out& out,
                       PieceLayout layout) {
    SettingsImage image;
    CarriedValues state;
    std::uint64_t position = 0;  // where the pieces applied so far end
    std::array<std::uint8_t, ByteSource::kBufferSize> own_buffer;
    auto reports = Kept::here(out, position);
    // Converts from position in this thread, onto the image and the
    // reports themselves: the way out of every guess that failed, and the
    // whole run where no worker can start.
    const auto convert_here = [&](std::uint64_t boundary) {
        PieceReader bytes(fd, position, boundary, PieceReader::OnFailure::report_error);
        state = convert_piece(bytes, own_buffer, image, reports, state).values();
        position = bytes.offset();
    };

    const unsigned workers = worker_count(layout.workers);
    std::optional<Pieces<Kept>> pieces;
    std::optional<Workers<Kept>> threads;
    try {
        pieces.emplace(fd, size, layout.piece_size, workers);
        threads.emplace(*pieces, workers);
    } catch (const std::bad_alloc&) {
        pieces.reset();  // no memory for the pieces: one pass does it
    }
    if (!threads || !threads->any()) {
        convert_here(kNoBoundary);
        return write_settings_file(image, destination);
    }
    for (std::uint64_t i = 0; i < pieces->count(); ++i) {
        PieceResult<Kept>& piece = pieces->wait_for(i);
        if (piece.complete && piece.begin == position && guesses_hold(piece, state)) {
            overlay(image, piece.image);
            piece.reports.hand_over(out);
            state = values_after(piece, state);
            position = piece.end;
        } else {
            convert_here(pieces->boundary(i));
        }
        pieces->release(i, state);
    }
    write_settings_file(image, destination);
}

}  // namespace

void text_to_binary_in_pieces(int fd, std::uint64_t size, ByteSink& destination,
                              ByteSink& messages, PieceLayout layout) {
    convert_in_pieces<KeptWarnings>(fd, size, destination, messages, layout);
}

void text_to_binary_in_pieces(int fd, std::uint64_t size, ByteSink& destination,
                              FindingSink& findings, PieceLayout layout) {
    convert_in_pieces<KeptFindings>(fd, size, destination, findings, layout);
}

}  // namespace optswap
