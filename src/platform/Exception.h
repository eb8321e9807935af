#pragma once

#include <exception>
#include <string>

namespace cu {

// Root of every exception the program raises. `Message` is what a user or the
// log sees; what() returns the same text so std:: handlers print it too.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    ~Exception() override = default;

    const char* what() const noexcept override { return Message.c_str(); }
    // Class name as the log writes it ("ENError: ..."); each subclass names itself.
    virtual const char* ClassName() const noexcept { return "Exception"; }

    std::string Message;
};

// Ends an operation without any message: the user declined, or a reaction has
// already dealt with the error. Caught only at the top of an operation.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    const char* ClassName() const noexcept override { return "EAbort"; }
};

// Raises the silent abort.
[[noreturn]] inline void Abort() {
    throw EAbort();
}

} // namespace cu
