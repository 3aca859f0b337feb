// How the program's functions say that something could not be done, when they do not throw: a
// `Result<T>` holds either the value or a `Fault`, a `Status` (a `Result<void>`) holds nothing or
// a `Fault`. A fault carries one phrase a user can read (from the platform layer, the system's
// own words, which the caller puts into a sentence naming the file) and, where a caller acts on
// it, a kind. What cannot go on throws instead: in the engine a `qm::wb::Error`, which is one
// whole sentence with its kind (README, "Layout").
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qm {

struct Fault {
    enum class Kind {
        Other,
        NotFound,      // no such file or folder (or a part of the path is no folder)
        Exists,        // something is already there
        IsAFolder,     // a folder where a file was wanted
        AccessDenied,  // the file or folder may not be read or written
        Unsupported,   // the file system cannot do this
        Changed,       // the file changed since it was read
    };
    Kind kind = Kind::Other;
    std::string what;
    int code = 0;  // the system's own number for it, for a library that takes one; 0 if none
};

// A fault of `kind` (none in particular unless given) with the words `what`.
inline Fault fault(std::string what, Fault::Kind kind = Fault::Kind::Other) { return Fault{kind, std::move(what)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Fault fault) : v_(std::in_place_index<1>, std::move(fault)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& operator*() { return std::get<0>(v_); }
    const T& operator*() const { return std::get<0>(v_); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    const Fault& fault() const { return std::get<1>(v_); }

private:
    std::variant<T, Fault> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Fault fault) : fault_(std::move(fault)) {}

    bool ok() const { return !fault_; }
    explicit operator bool() const { return ok(); }
    const Fault& fault() const { return *fault_; }

private:
    std::optional<Fault> fault_;
};

using Status = Result<void>;

}  // namespace qm
