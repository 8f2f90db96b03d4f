#include "joblist/shared_destinations.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "toolkit/language.h"
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

// How many paths a warning names before it only counts the rest.
constexpr std::size_t kNamedPaths = 10;

// The hash of a row's destination, with the hash of the folder it shares with the row before it
// (a tree's rows come folder by folder) taken from last.
std::uint64_t DestinationHash(const JobItem& row, std::pair<const ListFolder*, std::size_t>* last) {
    const ListFolder* shared = row.SharedDestinationFolder().get();
    if (shared == nullptr || shared != last->first) {
        *last = {shared, std::hash<std::string_view>{}(row.DestinationFolder())};
    }
    const std::size_t name = std::hash<std::string_view>{}(row.FileName());
    return static_cast<std::uint64_t>(last->second) * 0x9E3779B97F4A7C15ull ^ name;
}

bool SameDestination(const JobItem& a, const JobItem& b) {
    return a.FileName() == b.FileName() && a.DestinationFolder() == b.DestinationFolder();
}

}  // namespace

std::vector<std::string> SharedDestinations(const JobList& list, std::size_t firstNew) {
    // One hash per row, sorted: a list of a million rows costs 16 bytes a row, not a set of texts.
    std::vector<std::pair<std::uint64_t, std::size_t>> keys;
    keys.reserve(list.Count());
    std::pair<const ListFolder*, std::size_t> lastFolder{nullptr, 0};
    for (std::size_t i = 0; i < list.Count(); ++i) {
        keys.emplace_back(DestinationHash(list.Row(i), &lastFolder), i);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::size_t> shared;
    for (std::size_t run = 0; run < keys.size();) {
        std::size_t end = run + 1;
        while (end < keys.size() && keys[end].first == keys[run].first) ++end;
        for (std::size_t later = run + 1; later < end; ++later) {
            const std::size_t row = keys[later].second;
            if (row < firstNew) continue;
            for (std::size_t earlier = run; earlier < later; ++earlier) {
                if (SameDestination(list.Row(keys[earlier].second), list.Row(row))) {
                    shared.push_back(row);
                    break;
                }
            }
        }
        run = end;
    }
    std::sort(shared.begin(), shared.end());
    std::vector<std::string> paths;
    std::unordered_set<std::string> named;
    for (const std::size_t row : shared) {
        std::string path = list.Row(row).DestinationPath();
        if (named.insert(path).second) paths.push_back(std::move(path));
    }
    return paths;
}

std::string SharedDestinationsWarning(bool swedish, const std::vector<std::string>& paths,
                                      bool oneLine) {
    std::string text = PickText(swedish,
                                "Flera jobb skriver till samma fil. Bara det första görs, de "
                                "senare hoppas över:",
                                "Several jobs write to the same file. Only the first is done, "
                                "the later ones are skipped:");
    for (std::size_t i = 0; i < paths.size() && i < kNamedPaths; ++i) {
        text += oneLine ? (i == 0 ? " " : ", ") : "\n";
        text += "\"" + EscapeControlBytes(paths[i]) + "\"";
    }
    // With 12 paths, ten are named and the text ends in "and 2 more."
    if (paths.size() > kNamedPaths) {
        const std::string more = std::to_string(paths.size() - kNamedPaths);
        text += oneLine ? " " : "\n";
        text += swedish ? "och " + more + " till." : "and " + more + " more.";
    }
    return text;
}

}  // namespace sorvalen
