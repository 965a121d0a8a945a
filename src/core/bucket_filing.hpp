#pragma once
// A counting sort for grids and rows: items filed by bucket with one count and one placing walk,
// each bucket's items in their list order.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn {

// Files items 0 .. count - 1 into `out` by bucket_of(i) (below `buckets`), each as value_of(i). On
// return `starts` holds buckets + 1 entries: bucket b's items are out[starts[b]] up to
// out[starts[b + 1]].
template <typename Out, typename BucketOf, typename ValueOf>
void file_by_bucket(std::size_t count, std::size_t buckets, BucketOf bucket_of, ValueOf value_of,
                    std::vector<std::uint32_t>& starts, std::vector<Out>& out) {
  // Counted one place further on than kept, so placing moves each bucket's start to the next one's.
  starts.assign(buckets + 2, 0);
  std::uint32_t* const at = starts.data();
  for (std::size_t i = 0; i < count; ++i) ++at[bucket_of(i) + 2];
  std::uint32_t sum = 0;
  for (std::size_t b = 2; b < buckets + 2; ++b) {
    sum += at[b];
    at[b] = sum;
  }
  out.resize(count);
  for (std::size_t i = 0; i < count; ++i) out[at[bucket_of(i) + 1]++] = value_of(i);
  starts.pop_back();
}

}  // namespace vorn
