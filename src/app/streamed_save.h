#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>

#include "platform/file_io.h"

namespace bsp {

// The save of an output while the work that makes it goes on (the conversion's compression, the
// export): its bytes go to the disk as they come. A save that fails on the way drops its temporary
// file at once, takes no more bytes, and says so at commit(), once the work is complete and has
// made its own reports, where a save after the work would have failed.
class StreamedSave {
public:
    explicit StreamedSave(const std::string& path) : save_(std::make_unique<FileReplacement>(path)) {}

    void write(std::span<const std::uint8_t> bytes) {
        if (!save_) return;
        try {
            save_->write(bytes);
        } catch (...) {
            failure_ = std::current_exception();
            save_.reset();
        }
    }
    void commit() {
        if (failure_) std::rethrow_exception(failure_);
        save_->commit();
    }

private:
    std::unique_ptr<FileReplacement> save_;
    std::exception_ptr failure_;
};

}  // namespace bsp
