// The exception that refuses a bad line of a score.
#ifndef MELODY_SCOREBOOK_TEXT_LINE_FAULT_H
#define MELODY_SCOREBOOK_TEXT_LINE_FAULT_H

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>  // std::move

namespace melody::detail {

// A std::runtime_error whose message, which quotes the bad line however
// long it is, is moved in rather than copied, and shared by the copies of
// the exception: a line of hundreds of megabytes is not held again while
// it is thrown.
class LineFault : public std::runtime_error {
 public:
  explicit LineFault(std::string message)
      : std::runtime_error(std::string()),
        message_(std::make_shared<const std::string>(std::move(message))) {}

  const char* what() const noexcept override { return message_->c_str(); }

 private:
  std::shared_ptr<const std::string> message_;
};

}  // namespace melody::detail

#endif  // MELODY_SCOREBOOK_TEXT_LINE_FAULT_H
