/*
 * Each process leaves a marker file in the current folder, then counts files with the shared
 * prefix until the count reaches the number asked for or 20 s pass.
 */
#include "peers.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <thread>

void meetPeers(int peers) {
    const std::string prefix = ".sim_peer_";
    // The temporary stream closes at the end of this statement, so this process's own file is
    // already there when the first count runs.
    std::ofstream(prefix + std::to_string(std::random_device()())) << "here\n";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        int arrived = 0;
        std::error_code error;
        // If the folder cannot be listed, the error overload gives an empty range, so the count
        // stays 0 and the loop waits out the 20 s.
        for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
            // This is a starts-with test: ".sim_peer_42" counts, but "a.sim_peer_" does not.
            arrived += entry.path().filename().string().rfind(prefix, 0) == 0 ? 1 : 0;
        }
        if (arrived >= peers) {
            return;
        }
        if (std::chrono::steady_clock::now() > give_up) {
            std::fprintf(stderr, "simulated camera: %d of %d peers came\n", arrived, peers);
            return;
        }
        std::this_thread::yield();  // spins: a sleep would wake them apart
    }
}
