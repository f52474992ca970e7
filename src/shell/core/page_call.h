// What a page call carries and how it is answered: the JSON values, the
// arguments as the page passed them and the one-shot responder.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

namespace tessmaren::shell {

using Json = nlohmann::json;

// What the page passed as arguments: a JSON value, or raw bytes.
using Payload = std::variant<Json, std::vector<std::uint8_t>>;

struct Reply {
  bool ok = true;
  Json value;  // success value, or error value
};

// Settles the page's promise. One-shot: the first answer wins, later ones are
// dropped; a responder destroyed without an answer answers nothing.
class Responder {
 public:
  using Sink = std::function<void(Reply)>;
  Responder() = default;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}

  void resolve(Json value) { send(Reply{true, std::move(value)}); }
  void reject(Json value) { send(Reply{false, std::move(value)}); }
  bool answered() const { return !sink_; }

 private:
  void send(Reply reply) {
    if (!sink_) return;
    auto sink = std::move(sink_);
    sink_ = nullptr;
    sink(std::move(reply));
  }
  Sink sink_;
};

}  // namespace tessmaren::shell
