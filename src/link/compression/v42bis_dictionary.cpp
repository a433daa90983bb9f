#include "link/compression/v42bis_dictionary.h"

namespace {

/// The link at which a child with this character stands, or would be inserted.
uint16_t& FindPlace(V42bisDictionary& d, uint16_t parent, uint8_t character, int& work)
{
    uint16_t* link = &d.nodes[parent].child;
    int visits = 1;
    for (; *link && d.nodes[*link].character < character; ++visits)
        link = &d.nodes[*link].sibling;
    work += visits;
    return *link;
}

/// Moves `nextFree` on to the next leaf and takes that out of the tree (V.42bis clause 6.5).
void Recycle(V42bisDictionary& d, int& work)
{
    uint16_t leaf = d.nextFree;
    do
        leaf = leaf + 1 < d.codewords ? leaf + 1 : V42BIS_FIRST_STRING;
    while (d.nodes[leaf].child);

    V42bisNode& node = d.nodes[leaf];
    if (node.length != 0) {
        // Its index finds it among its siblings without a look at their characters.
        uint16_t* link = &d.nodes[node.parent].child;
        for (; *link != leaf; ++work)
            link = &d.nodes[*link].sibling;
        *link = node.sibling;
    }
    node = {};
    d.nextFree = leaf;
}

} // namespace

void V42bisInitDictionary(V42bisDictionary& dictionary, int codewords, int maxString)
{
    Zero(dictionary);
    dictionary.codewords = codewords;
    dictionary.maxString = maxString;
    dictionary.nextFree = V42BIS_FIRST_STRING;
    for (int root = V42BIS_FIRST_ROOT; root < V42BIS_FIRST_STRING; ++root)
        dictionary.nodes[root] = {.character = static_cast<uint8_t>(root - V42BIS_FIRST_ROOT), .length = 1};
}

uint16_t V42bisMatchString(V42bisDictionary& d, uint8_t character, int& work)
{
    const uint16_t string = d.current;
    const int length = d.nodes[string].length;
    uint16_t created = 0;
    if (length != 0 && length < d.maxString) {
        uint16_t& place = FindPlace(d, string, character, work);
        if (!place || d.nodes[place].character != character) {
            created = d.nextFree;
            d.nodes[created] = {string, 0, place, character, static_cast<uint8_t>(length + 1)};
            place = created;
            Recycle(d, work);
        } else if (place != d.createdLast && !d.currentSent) {
            d.current = place;
            return 0;
        }
    }
    const uint16_t due = d.currentSent ? 0 : string;
    d.createdLast = created;
    d.current = V42BIS_FIRST_ROOT + character;
    d.currentSent = false;
    return due;
}

uint16_t V42bisEndString(V42bisDictionary& dictionary)
{
    const uint16_t due = dictionary.currentSent ? 0 : dictionary.current;
    dictionary.currentSent = true;
    return due;
}

ConstBytes V42bisDecodeCodeword(V42bisDictionary& d, uint16_t codeword, std::span<uint8_t, V42BIS_MAX_STRING> buffer,
                                int& work)
{
    if (codeword >= d.codewords || d.nodes[codeword].length == 0)
        return {};
    const Bytes string = buffer.first(d.nodes[codeword].length);
    uint16_t node = codeword;
    for (int i = Count(string); i-- > 0; node = d.nodes[node].parent)
        string[i] = d.nodes[node].character;

    V42bisEndString(d);
    V42bisMatchString(d, string[0], work);
    // No encoder sends the leaf that it has just recycled; a string grown from it would be its own parent.
    if (d.nodes[codeword].length == 0)
        return {};
    d.current = codeword;
    V42bisEndString(d);
    return string;
}
