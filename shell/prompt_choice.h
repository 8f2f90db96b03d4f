// The answer of the copy-or-move prompt.
#pragma once

#include <cstddef>
#include <string>

namespace sorvalen {

// Copy or Move as pressed; None when the prompt was closed without a choice or cancelled.
enum class PromptChoice { None, Copy, Move };

// What the prompt asks about: files (how many, the first of them) or a folder, and where to.
struct PromptSubject {
    std::size_t files = 0;  // 0 for a folder
    std::string first;      // the first file's name, or the folder's path
    std::string destination;
};

}  // namespace sorvalen
