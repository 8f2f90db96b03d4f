/*
 * Gives button texts keyboard letters that do not clash. WithMnemonics walks the texts in order
 * with one growing string of used lower-case letters: MnemonicOf reads the letter a text brings
 * along, and PickLetter finds one for a text without.
 */
#include "shell/mnemonics.h"

namespace sorvalen {

namespace {

// The letter after a single "&", or a null character.
QChar MnemonicOf(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] != QLatin1Char('&')) return text[i + 1].toLower();
        // Steps over both halves of "&&", so in "A&&&B" the third "&" counts and the letter is b.
        ++i;
    }
    return QChar();
}

// Where the letter for text goes: a word's first letter first, then any letter.
qsizetype PickLetter(const QString& text, const QString& taken) {
    // With s taken, "Skip all" gets the a at index 5 in the first pass, before k is considered.
    for (const bool wordStartsOnly : {true, false}) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool wordStart = i == 0 || !text[i - 1].isLetterOrNumber();
            if (!text[i].isLetter() || (wordStartsOnly && !wordStart)) continue;
            if (!taken.contains(text[i].toLower())) return i;
        }
    }
    return -1;
}

}  // namespace

QStringList WithMnemonics(const QStringList& texts, const QString& taken) {
    QString used = taken.toLower();
    QStringList marked;
    for (const QString& text : texts) {
        const QChar own = MnemonicOf(text);
        if (!own.isNull()) {
            used += own;
            marked.push_back(text);
            continue;
        }
        QString plain = text;
        const qsizetype at = PickLetter(plain, used);
        if (at >= 0) {
            // Must come before the insert, after which this index holds the "&".
            used += plain[at].toLower();
            plain.insert(at, QLatin1Char('&'));
        }
        marked.push_back(plain);
    }
    return marked;
}

}  // namespace sorvalen
