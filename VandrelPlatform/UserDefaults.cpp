/*
 * Keeps settings in memory as one JSON object per file and writes the whole object back on each
 * change. A process-wide registry hands out one shared store per normalised path, and the standard
 * and suite stores both go through it. A store reads its file once, when it is made; later reads
 * are answered from memory. A change is made and written under the store's mutex, and observers
 * are told after that mutex is released.
 */
#include "VandrelPlatform/UserDefaults.hpp"

#include "VandrelPlatform/ApplicationFolders.hpp"
#include "VandrelPlatform/AtomicFile.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <unordered_map>

namespace vandrel {

namespace {

constexpr std::string_view standardFileName = "settings.json";
constexpr std::string_view suiteFolderName = "suites";
// Settings are small; a larger file is not ours and is not read.
constexpr std::uintmax_t maximumFileSize = 16 * 1024 * 1024;

nlohmann::json readObject(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A missing file sets the error instead of throwing, so a first run starts with an empty
    // object.
    if (error || size > maximumFileSize) {
        return nlohmann::json::object();
    }
    std::ifstream stream(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // also ends as an empty store.
    nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    return json.is_object() ? json : nlohmann::json::object();
}

bool textReadsTrue(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    const auto begin = text.find_first_not_of(" \t\n");
    if (begin == std::string::npos) {
        return false;
    }
    text.erase(0, begin);
    // Only the beginning has to match, and the same holds for numbers below: "Yes, please" and "1
    // day" read true, "0.0" and "no" read false.
    if (text.starts_with("true") || text.starts_with("yes")) {
        return true;
    }
    double number = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), number);
    return status == std::errc() && end != text.data() && number != 0;
}

// Guards the registry. Its entries are weak, so a store lives only as long as somebody holds it,
// and the next request after that reads the file again.
std::mutex registryMutex;
std::unordered_map<std::string, std::weak_ptr<UserDefaults>>& registry() {
    static std::unordered_map<std::string, std::weak_ptr<UserDefaults>> instances;
    return instances;
}

} // namespace

struct UserDefaults::Values {
    nlohmann::json object;
};

// The file path is declared before the values, so it is already set when it is read here.
UserDefaults::UserDefaults(ConstructionKey, std::filesystem::path file)
    : file_(std::move(file)), values_(std::make_unique<Values>(Values{readObject(file_)})) {}

// Defined here, where Values is complete, as the unique_ptr needs to delete it.
UserDefaults::~UserDefaults() = default;

std::shared_ptr<UserDefaults> UserDefaults::atFile(const std::filesystem::path& file) {
    // Normalising works on the text of the path alone: "a/./b.json" and "a/b.json" share one
    // store.
    const std::string key = file.lexically_normal().string();
    // Held from the look-up until the new store is registered; otherwise two threads could each
    // make a store for one file and overwrite each other's changes.
    std::lock_guard lock(registryMutex);
    if (auto existing = registry()[key].lock()) {
        return existing;
    }
    auto made = std::make_shared<UserDefaults>(ConstructionKey{}, file.lexically_normal());
    registry()[key] = made;
    return made;
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    return atFile(ApplicationFolders::configurationFolder() / standardFileName);
}

std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view name) {
    // A "/" could lead out of the suites folder, and a NUL would cut the name short at the system
    // call.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return nullptr;
    }
    return atFile(ApplicationFolders::configurationFolder() / suiteFolderName /
                  (std::string(name) + ".json"));
}

bool UserDefaults::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return values_->object.contains(key);
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_->object.find(key);
    if (found == values_->object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

bool UserDefaults::boolean(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_->object.find(key);
    if (found == values_->object.end()) {
        return false;
    }
    if (found->is_boolean()) {
        return found->get<bool>();
    }
    if (found->is_number()) {
        return found->get<double>() != 0;
    }
    if (found->is_string()) {
        return textReadsTrue(found->get<std::string>());
    }
    return false;
}

// The inner block releases the mutex before observers run: it is not recursive, so an observer
// reading the store would otherwise deadlock.
void UserDefaults::setString(std::string_view key, std::string_view value) {
    {
        std::lock_guard lock(mutex_);
        values_->object[std::string(key)] = std::string(value);
        write();
    }
    notifyObservers(key);
}

void UserDefaults::setBoolean(std::string_view key, bool value) {
    {
        std::lock_guard lock(mutex_);
        values_->object[std::string(key)] = value;
        write();
    }
    notifyObservers(key);
}

void UserDefaults::remove(std::string_view key) {
    {
        std::lock_guard lock(mutex_);
        // Removing an absent key changes nothing, so it neither rewrites the file nor tells
        // observers.
        if (values_->object.erase(std::string(key)) == 0) {
            return;
        }
        write();
    }
    notifyObservers(key);
}

std::size_t UserDefaults::addObserver(Observer observer) {
    std::lock_guard lock(observerMutex_);
    // Tokens count up and are not handed out again on removal, so an old token cannot remove a
    // newer observer. The map orders by token, so observers are told in the order they were added.
    const std::size_t token = nextObserverToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void UserDefaults::removeObserver(std::size_t token) {
    std::lock_guard lock(observerMutex_);
    observers_.erase(token);
}

void UserDefaults::notifyObservers(std::string_view key) {
    std::lock_guard lock(observerMutex_);
    // A copy: an observer may add or remove observers while it is told.
    const std::map<std::size_t, Observer> observers = observers_;
    for (const auto& [token, observer] : observers) {
        // Skips an observer that an earlier one removed during this round; one added during the
        // round is first told of the next change.
        if (observers_.contains(token)) {
            observer(key);
        }
    }
}

// Expects the caller to hold the store's mutex, since it reads the whole object.
void UserDefaults::write() const {
    try {
        ApplicationFolders::createPrivateFolder(file_.parent_path());
        // Texts that are not UTF-8 are written with replacement characters rather than failing.
        const std::string text =
            values_->object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        writeFileAtomically(file_, text, 0600);
    } catch (const std::exception&) {
        // The value stays for this run; settings never fail the code that changes them.
    }
}

} // namespace vandrel
