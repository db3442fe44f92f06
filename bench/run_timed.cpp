// run_timed RUNS JOB [-- JOB]...
// JOB: [--stdout=FILE] [--stderr=FILE] [--status=N] PROGRAM [ARGUMENT]...
//
// Runs every job RUNS times, the jobs taking turns so that a slow moment of
// the machine falls on all of them alike, after one untimed round that fills
// the page cache. Prints one line per job: the median wall time in seconds
// and the median peak resident set in KiB. A job that fails stops it all.
//
// Linked statically and kept free of the C++ library's streams: a child's
// peak resident set starts from its parent's before the exec, so the timer
// itself must stay small.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <vector>

extern char** environ;

namespace {

struct Job {
    const char* stdout_path = "/dev/null";
    const char* stderr_path = nullptr;  // inherited unless given
    int status = 0;
    std::vector<char*> argv;  // ends with nullptr
    std::vector<double> seconds;
    std::vector<long> peak_kib;
};

struct Sample {
    double seconds;
    long peak_kib;
};

[[noreturn]] void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "run_timed: %s%s\n", what, detail);
    std::exit(2);
}

double now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

Sample run_once(const Job& job) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, job.stdout_path, O_WRONLY | O_CREAT | O_TRUNC,
                                     0666);
    if (job.stderr_path != nullptr)
        posix_spawn_file_actions_addopen(&actions, 2, job.stderr_path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const double start = now();
    pid_t child = 0;
    const int error =
        posix_spawnp(&child, job.argv[0], &actions, nullptr, job.argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        fail("cannot start ", job.argv[0]);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            fail("wait failed for ", job.argv[0]);
    const double elapsed = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != job.status)
        fail("a run failed: ", job.argv[0]);
    return {elapsed, usage.ru_maxrss};
}

template <class T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<Job> parse_jobs(int argc, char** argv) {
    std::vector<Job> jobs(1);
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        Job& job = jobs.back();
        if (argument == "--") {
            jobs.emplace_back();
        } else if (job.argv.empty() && argument.starts_with("--stdout=")) {
            job.stdout_path = argv[i] + std::strlen("--stdout=");
        } else if (job.argv.empty() && argument.starts_with("--stderr=")) {
            job.stderr_path = argv[i] + std::strlen("--stderr=");
        } else if (job.argv.empty() && argument.starts_with("--status=")) {
            job.status = std::atoi(argv[i] + std::strlen("--status="));
        } else {
            job.argv.push_back(argv[i]);
        }
    }
    for (Job& job : jobs) {
        if (job.argv.empty())
            fail("a job without a program", "");
        job.argv.push_back(nullptr);
    }
    return jobs;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 2 ? std::atoi(argv[1]) : 0;
    if (runs < 1)
        fail("usage: run_timed RUNS [--stdout=FILE] [--stderr=FILE] [--status=N] PROGRAM [ARGUMENT]... [-- JOB]...", "");
    std::vector<Job> jobs = parse_jobs(argc, argv);
    for (const Job& job : jobs)
        run_once(job);
    for (int run = 0; run < runs; ++run) {
        for (Job& job : jobs) {
            const Sample sample = run_once(job);
            job.seconds.push_back(sample.seconds);
            job.peak_kib.push_back(sample.peak_kib);
        }
    }
    for (const Job& job : jobs)
        std::printf("%.6f %ld\n", median(job.seconds), median(job.peak_kib));
    return 0;
}
