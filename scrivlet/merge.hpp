#pragma once
// Three-way merge of texts, line by line against their common ancestor: a region changed on one
// side only takes that side's lines, a region changed the same way on both sides is taken once,
// and a region the two sides changed differently is a conflict. A conflict gives nothing: no
// conflict markers are ever produced.

#include <optional>
#include <string>
#include <string_view>

namespace quarn::scrivlet {

// The merged text, or nothing when the sides conflict or any of the three is not valid UTF-8.
// The merge itself needs each text whole in one buffer. Cost: O(bytes) and a few copies.
[[nodiscard]] std::optional<std::string> merge_text(std::string_view base, std::string_view ours,
                                                    std::string_view theirs);

}  // namespace quarn::scrivlet
