// The passwords a run may try on password-protected workbooks: given by the user for this run
// only (a password file, the window's question), held in memory and never written anywhere.
// Shared between the run's threads (the workbooks opened ahead try them too). Every password
// is overwritten in memory when it is dropped.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qm::wb {

// Excel opens a workbook protected with this password without asking, and so does Quillmarch;
// it is tried after the passwords given.
inline constexpr char kExcelDefaultPassword[] = "VelvetSweatshop";

class Passwords {
public:
    Passwords() = default;
    explicit Passwords(std::vector<std::string> list) : list_(std::move(list)) {}
    Passwords(const Passwords& other) : list_(other.copy()) {}
    Passwords& operator=(const Passwords&) = delete;
    ~Passwords() {
        for (std::string& p : list_) forget(p);
    }

    // Adds a password, tried after the ones before it (a password already there is not added again).
    void add(const std::string& password) {
        std::lock_guard lock(mutex_);
        for (const std::string& p : list_)
            if (p == password) return;
        list_.push_back(password);
    }
    // Forgets every password.
    void clear() {
        std::lock_guard lock(mutex_);
        for (std::string& p : list_) forget(p);
        list_.clear();
    }
    bool empty() const {
        std::lock_guard lock(mutex_);
        return list_.empty();
    }
    // Calls `tryOne` with each password in turn until it returns true; returns whether one did.
    // The list is copied first, so that `tryOne` may take its time while another thread adds.
    bool anyOf(const std::function<bool(const std::string&)>& tryOne) const {
        std::vector<std::string> snapshot = copy();
        bool found = false;
        for (const std::string& p : snapshot)
            if (!found && tryOne(p)) found = true;
        for (std::string& p : snapshot) forget(p);
        return found;
    }

    // Overwrites a password's characters before its memory is given back.
    static void forget(std::string& secret) {
        volatile char* p = secret.data();
        for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
        secret.clear();
    }

private:
    std::vector<std::string> copy() const {
        std::lock_guard lock(mutex_);
        return list_;
    }
    mutable std::mutex mutex_;
    std::vector<std::string> list_;
};

}  // namespace qm::wb
