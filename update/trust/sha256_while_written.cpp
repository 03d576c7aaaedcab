#include "update/trust/sha256_while_written.h"

namespace update {

void Sha256WhileWritten::Restart() {
  hash_ = std::make_unique<Sha256>();
  digest_.clear();
}

void Sha256WhileWritten::Written(const void* data, std::size_t size) {
  if (hash_) hash_->Update(data, size);
}

void Sha256WhileWritten::Complete() {
  if (hash_) digest_ = hash_->FinishHex();
  hash_.reset();
}

void Sha256WhileWritten::Stop() {
  hash_.reset();
  digest_.clear();
}

}  // namespace update
