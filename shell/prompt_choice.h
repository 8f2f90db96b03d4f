// The answer of the copy-or-move prompt.
#pragma once

namespace sorvalen {

// Copy or Move as pressed; None when the prompt was closed without a choice.
enum class PromptChoice { None, Copy, Move };

}  // namespace sorvalen
