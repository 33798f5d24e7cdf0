// libFuzzer target: any bytes as a software list, the way every program
// reads MAME's lists, and as a mame.ini. A list that reads holds only what
// its reader promises; every usage text of it is read or left unread with
// why; and the entry p6check writes for the bytes as a file reads back and
// knows that file.
#include "formats/digest.h"
#include "formats/known.h"
#include "formats/softlist.h"
#include "formats/usage.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KnownLists known;
    SoftwareList list;
    std::string why;
    if (readSoftwareList(data, size, &list, &why)) {
        for (const Software &s : list.software) {
            if (s.name.empty())
                std::abort();
            for (const SoftwarePart &p : s.parts) {
                for (const SoftwareRom &r : p.roms)
                    if (r.size < 0 || r.name.empty())
                        std::abort();
                UsageReading u = readUsage(s.usage, p.partId.empty() ? p.name : p.partId);
                if (u.read ? (u.mode < 1 || u.mode > 6 || u.pages < 0 || u.pages > 4) : u.why.empty())
                    std::abort();
                if (usageWords(u).empty())
                    std::abort();
            }
        }
        known.lists.push_back(list);
    } else if (why.compare(0, 5, "line ") != 0) {
        std::abort();
    }
    for (FileKind kind : {fileCas, fileP6t, fileRom})
        for (const KnownMatch &m : identifyFile(&known, data, size, kind))
            for (const auto &same : m.same)
                if (same.first > same.second || same.second > size + static_cast<std::size_t>(m.rom->size))
                    std::abort();
    (void)iniHashpath(std::string(reinterpret_cast<const char *>(data), size));

    // An entry for the bytes as a file, named and described by their start.
    std::string words(reinterpret_cast<const char *>(data), size < 24 ? size : 24);
    NewEntry e{};
    e.name = "fuzz";
    e.description = words;
    e.usage = words;
    e.interface = "pc6001_snap";
    e.partName = "snap";
    e.areaName = "snap";
    e.fileName = words;
    e.bytes = data;
    e.size = size;
    std::string xml = "<softwarelist name=\"pc6001_cass\">\n" + softwareEntry(e) + "</softwarelist>\n";
    SoftwareList again;
    if (!readSoftwareList(reinterpret_cast<const unsigned char *>(xml.data()), xml.size(), &again, &why) ||
        again.software.size() != 1 || again.software[0].usage != words || again.software[0].parts.size() != 1 ||
        again.software[0].parts[0].roms.size() != (words.empty() ? 0u : 1u))
        std::abort();
    if (!words.empty() && again.software[0].parts[0].roms[0].sha1 != sha1Of(data, size))
        std::abort();
    return 0;
}
