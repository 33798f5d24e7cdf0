// The words of every problem the family finds, in one place: each says
// what is wrong and what to change.
#include "model/problem.h"

#include "model/problems.h"
#include "model/tape.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The text is cut at 999 bytes. Arguments go through C varargs unchecked, so each must match its
// placeholder: long for %ld, double for %f, and a std::string through c_str().
std::string format(const char *pattern, ...)
{
    char text[1000];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

long n(const Problem &p, NumberValue value) { return integerOf(p, value); }

std::string bytes(long count) { return counted(count, "byte", "bytes"); }

// ", 12.34 s into the recording" for a place on a tape that was heard.
std::string when(const Problem &p)
{
    // A negative time means that the place has none, and 0 is a real one. The words begin with a
    // comma because they go straight after a file offset.
    return p.seconds >= 0 ? format(", %.2f s into the recording", p.seconds) : "";
}

std::string tapeWords(const Problem &p)
{
    // describe sends the kinds up to problemHeaderCut here, so what is not problemNoHeader is
    // worded as a header cut short.
    if (p.kind == problemNoHeader)
        return "no tape header: a cassette image begins with ten 0xD3 bytes and a six-byte name, and "
               "CLOAD waits for that. This is not a cassette image, or its start is damaged.";
    // A cut header of the first file needs no file number in its words, and a file value of 0
    // takes this short form too.
    if (n(p, pv::file) <= 1)
        return "the tape ends inside its header, before the name is complete.";
    return format("the tape ends inside the header of its file %ld, before the name is complete: CLOAD of "
                  "that file waits for ever. The tape is cut short; make it again.",
                  n(p, pv::file));
}

std::string sizeWords(const Problem &p)
{
    // The words for a BASIC program name one mode and its pages, while the two texts further down
    // hold for every answer to "How Many Pages?" and so give the end with 1 page, the highest
    // there is.
    if (n(p, pv::basic) != 0) {
        if (p.kind == problemNeedsMorePages)
            return format("the program needs %ld pages%s, and mode %ld has only %ld: it stops with ?FC Error "
                          "there. Run it in a mode with more pages, or use fewer.",
                          n(p, pv::pages), wordsOf(p, pv::reason).c_str(), n(p, pv::mode), n(p, pv::has));
        return format("the program reaches 0x%04lX in mode %ld, past the end of BASIC's text area with %ld "
                      "pages (0x%04lX)%s. Make it smaller.",
                      n(p, pv::last), n(p, pv::mode), n(p, pv::pages), n(p, pv::end), wordsOf(p, pv::reason).c_str());
    }
    // Here the program itself still fits and only the ten zeros behind it do not, so both ends are
    // named: lastCode for the program, last for the zeros.
    if (n(p, pv::endRunOnly) != 0)
        return format("the program ends at 0x%04lX, but the ten zeros that end it reach 0x%04lX, past the end "
                      "of BASIC's text area with every answer to \"How Many Pages?\" (0x%04lX at most, with 1 "
                      "page): CLOAD stores them too. Make it smaller.",
                      n(p, pv::lastCode), n(p, pv::last), n(p, pv::end));
    return format("the program reaches 0x%04lX, past the end of BASIC's text area with every answer to \"How "
                  "Many Pages?\" (0x%04lX at most, with 1 page). Make it smaller.",
                  n(p, pv::lastCode), n(p, pv::end));
}

// Tells why the given number of pages fails and ends on the answer to give, without a full stop,
// so that a range can be added here and fileWords can close the sentence.
std::string pagesWords(const Problem &p)
{
    std::string text;
    // The first of moved, clear and needs above zero picks the reason, and with none of them the
    // text area is simply too short. clear is kept one above the address the line asks for, so a
    // CLEAR to 0xBFFF is held as 0xC000 and printed less 1.
    if (n(p, pv::moved) > 0)
        text = format("with %ld pages mode %ld moves BASIC's text to 0x%04lX, and the machine code built for "
                      "0x%04lX lands 0x%lX higher, where its EXEC does not lead: answer %ld",
                      n(p, pv::given), n(p, pv::mode), n(p, pv::moved), n(p, pv::built), n(p, pv::moved) - n(p, pv::built),
                      n(p, pv::answer));
    else if (n(p, pv::clear) > 0)
        text = format("with %ld pages BASIC's memory ends at 0x%04lX, and line %ld's %s asks it to end at 0x%04lX: "
                      "BASIC refuses that with ?FC Error: answer %ld",
                      n(p, pv::given), n(p, pv::end), p.line, wordsOf(p, pv::clearText).c_str(), n(p, pv::clear) - 1,
                      n(p, pv::answer));
    else if (n(p, pv::needs) > 0)
        text = format("the program needs %ld pages%s, and is given %ld: answer %ld", n(p, pv::needs),
                      wordsOf(p, pv::reason).c_str(), n(p, pv::given), n(p, pv::answer));
    else
        text = format("with %ld pages BASIC's text area ends at 0x%04lX, before the program's end at 0x%04lX: "
                      "answer %ld",
                      n(p, pv::given), n(p, pv::end), n(p, pv::last), n(p, pv::answer));
    // With answer 2 and most 4 the text ends in "answer 2 to 4"; where the two are equal it stays
    // "answer 2".
    if (n(p, pv::most) != n(p, pv::answer))
        text += " to " + std::to_string(n(p, pv::most));
    return text;
}

std::string entryWords(const Problem &p, ProblemWording wording)
{
    long target = n(p, pv::target), mode = n(p, pv::mode), targetMode = n(p, pv::targetMode);
    // A targetMode of 0 means that the target lies in no mode's code area. A target in the current
    // mode's own area is no other mode either, and in both cases the advice is to mend the jump,
    // not to convert for another mode.
    bool other = targetMode != 0 && targetMode != mode;
    if (wording == wordedAsWarning)
        return format("the jump at 0x0103 leads to 0x%04lX, outside the program on the tape (0x%04lX-0x%04lX)",
                      target, n(p, pv::first), n(p, pv::lastCode)) +
               (other ? format(": the program was built for mode %ld; convert with -%ld%s", targetMode, targetMode,
                               n(p, pv::modeGap) != 0 ? " (the zeros up to that code end CLOAD early)" : "")
                      : format(": point it at the program, from 0x%04lX", codeStart(static_cast<int>(mode))));
    // The advice is built first, since it ends the sentence returned below. modeGap adds that the
    // zeros in front of that code are what ends CLOAD early.
    std::string where =
        other ? format("it lies in mode %ld's code area (from 0x%04lX): the program was built for mode %ld, so "
                       "convert it with p6tape -%ld, or build it for 0x%04lX%s",
                       targetMode, codeStart(static_cast<int>(targetMode)), targetMode, targetMode,
                       codeStart(static_cast<int>(mode)),
                       n(p, pv::modeGap) != 0 ? " (the zeros up to that code are what ends CLOAD early)" : "")
              : format("point the jump at 0x0103 of the HEX file at the program, which must start at 0x%04lX or "
                       "above in mode %ld",
                       codeStart(static_cast<int>(mode)), mode);
    return format("the jump at the entry leads to 0x%04lX, outside the loaded program (0x%04lX-0x%04lX), where "
                  "nothing was loaded; %s.",
                  target, n(p, pv::first), n(p, pv::lastCode), where.c_str());
}

std::string fileWords(const Problem &p, ProblemWording wording)
{
    // In the kinds that test this, the warning form has no full stop at its end; the kinds that do
    // not test it read the same either way.
    bool warning = wording == wordedAsWarning;
    switch (p.kind) {
    case problemLoaderOtherMode:
        // mode is what the loader was made for and startMode what the machine is in. The advice
        // names startMode, as the tape is to be converted for the mode it is started in.
        return format("the loader of file %ld is for mode %ld, but the tape is started in mode %ld, where CLOAD "
                      "puts this file's text at 0x%04lX and its code lands at the wrong address: convert it for "
                      "mode %ld (p6tape -%ld).",
                      n(p, pv::file), n(p, pv::mode), n(p, pv::startMode), n(p, pv::text), n(p, pv::startMode),
                      n(p, pv::startMode));
    case problemNoProgram:
        return "the tape holds no program: behind the loader line there are only zeros and the RET that p6tape "
               "adds, as from a HEX file without a data record. Convert the HEX file that holds the program.";
    case problemEndRunMissing:
        return "the tape ends without ten zero bytes in a row, which is how CLOAD knows the program is "
               "complete: BASIC reports ?TR Error and loses the program, or CLOAD waits for ever. The image is "
               "cut short; make it again.";
    case problemZeroRunInside: {
        // Counts the non-zero bytes behind the run, and picks the verb as well as the noun: one
        // byte "is" never loaded, two "are".
        long lost = n(p, pv::lost);
        if (warning)
            return format("ten zero bytes in a row at 0x%04lX end CLOAD early, and the %s after them %s never "
                          "loaded: keep runs of zeros in the program shorter than ten",
                          n(p, pv::address), counted(lost, "non-zero byte", "non-zero bytes").c_str(),
                          lost == 1 ? "is" : "are");
        // The address shown is held down to topOfMemory when the run lies beyond it, while the
        // file offset is printed as it is and still finds the place.
        long stop = n(p, pv::address);
        return format("loading stops early: CLOAD takes ten zero bytes in a row as the end of the program, and "
                      "there is such a run at 0x%04lX (file offset %ld%s). The %s after it %s never loaded. Keep "
                      "every run of zero bytes in the program shorter than ten: fill buffers and tables with zeros "
                      "at run time instead of storing them, and close gaps between blocks of code.",
                      stop < topOfMemory ? stop : topOfMemory, p.offset, when(p).c_str(),
                      counted(lost, "non-zero byte", "non-zero bytes").c_str(), lost == 1 ? "is" : "are");
    }
    case problemPastTop:
        return format("the program runs past the end of memory (0xFFFF): %s off the top, and only %ld fit from "
                      "0x%04lX. Make it smaller.",
                      counted(n(p, pv::offTop), "byte falls", "bytes fall").c_str(), n(p, pv::fit), n(p, pv::first));
    case problemBlockMissing:
        // In Z80 code C3 is a jump with the low byte of its address first, so a program at 0x8123
        // needs C3 23 81.
        if (warning)
            return format("the nine bytes at 0x0100-0x0108 are all zero: nothing runs at the entry 0x%04lX, and "
                          "their zeros end CLOAD before the program; put the nine-byte block with a jump to the "
                          "program (C3 low high) at 0x0103",
                          n(p, pv::entry));
        // The nine zero bytes fall one short of the ten that end CLOAD, and the zero at the end of
        // the loader line before them makes the tenth. So the program is not even loaded, which
        // problemNothingToRun does not say.
        return format("nothing to run: the nine bytes at 0x0100-0x0108 of the HEX file are all zero, so the entry "
                      "0x%04lX holds no jump, and with the end of the loader line they make ten zeros in a row, "
                      "which end CLOAD before the program. Put the nine-byte block with a jump to your program "
                      "(C3 low high) at 0x0103 of the HEX file.",
                      n(p, pv::entry));
    case problemNothingToRun:
        if (warning)
            return format("nothing to run at the entry 0x%04lX: put a jump to the program (C3 low high) at 0x0103 "
                          "of the HEX file",
                          n(p, pv::entry));
        return format("nothing to run: the bytes from the entry 0x%04lX up to the RET (0xC9) are all zero, so RUN "
                      "comes straight back. Put a jump to your program (C3 low high) at address 0x0103 of the HEX "
                      "file.",
                      n(p, pv::entry));
    case problemExecOutside:
        return format("the loader line EXECs 0x%04lX, outside the loaded program (0x%04lX-0x%04lX): nothing the "
                      "tape loads is there.",
                      n(p, pv::entry), n(p, pv::first), n(p, pv::lastCode));
    case problemEntryOutside:
        return entryWords(p, wording);
    case problemTextAreaFull:
    case problemNeedsMorePages:
        return sizeWords(p);
    case problemPagesShort:
        return pagesWords(p) + (warning ? "" : ".");
    case problemMode5Keyword:
        return format("the BASIC program uses %s (line %ld), a keyword of mode 5's N66-BASIC, and is started in "
                      "mode %ld, whose BASIC stops there with ?SN Error. Start it in mode 5.",
                      wordsOf(p, pv::keyword).c_str(), p.line, n(p, pv::startMode));
    case problemLinkBroken:
        // when(p) returns a temporary string, which lives until the whole return expression is
        // done, so the pointer from c_str() is still valid while format reads it. The other calls
        // of this form rest on the same rule.
        return format("the BASIC program is damaged at line %ld (file offset %ld%s): its link word says 0x%04lX, "
                      "which is not just past the end of that line. The tape has no checksum, so this is where "
                      "it was copied or decoded wrong; make it again from a good copy.",
                      p.line, p.offset, when(p).c_str(), n(p, pv::linkSays));
    case problemLineNumbersFall:
        return format("the BASIC program is damaged at file offset %ld%s: line %ld follows line %ld, and line "
                      "numbers must rise. The tape has no checksum, so this is where it was copied or decoded "
                      "wrong; make it again from a good copy.",
                      p.offset, when(p).c_str(), p.line, n(p, pv::previous));
    case problemTextUnended:
        return format("the BASIC program is damaged: its text ends at file offset %ld%s without the zero link "
                      "that closes it. Make it again from a good copy.",
                      p.offset, when(p).c_str());
    case noteBytesBeforeHeader: {
        long count = n(p, pv::bytes);
        if (warning)
            return bytes(count) + " before the header " + (count == 1 ? "is" : "are") +
                   " not played: CSAVE never writes such, and CLOAD passes over them";
        return format("%s before the header %s passed over: CLOAD waits for the header's ten 0xD3 bytes and reads "
                      "on from there.",
                      bytes(count).c_str(), count == 1 ? "is" : "are");
    }
    case noteReadsTape:
        return format("line %ld runs %s: the program reads the tape itself, so what it asks for must follow on the "
                      "tape (a cartridge has no tape to read)",
                      p.line, wordsOf(p, pv::command).c_str());
    case noteDataFile:
        // Has no subject, so a name for the file must go in front of it; the same holds for
        // problemListingNoLine and problemNoBasic.
        return format("holds data, not a BASIC program: its first link word, 0x%04lX, points into no text area. "
                      "CLOAD never runs a file after the first; the program before it reads it, as a rule",
                      n(p, pv::link));
    case noteBytesAfterEnd: {
        long count = n(p, pv::bytes);
        if (warning)
            return bytes(count) + " after an end of a file on the tape " + (count == 1 ? "is" : "are") +
                   " no file and will not load; " + (count == 1 ? "it is" : "they are") + " written all the same";
        return format("%s after the end of the file, from file offset %ld, %s not part of any file; CLOAD never "
                      "reads %s.",
                      counted(count, "non-zero byte", "non-zero bytes").c_str(), p.offset,
                      count == 1 ? "is" : "are", count == 1 ? "it" : "them");
    }
    default:
        // A kind that describe sends here without a case of its own comes out as an empty text,
        // not as an error.
        return "";
    }
}

std::string p6tWords(const Problem &p)
{
    switch (p.kind) {
    case problemP6tUnreadable:
        // The words in why are passed on and just the full stop is added, so they must come
        // without one. The same goes for rule below.
        return wordsOf(p, pv::why) + ".";
    case problemP6tBroken:
        return "P6T: " + wordsOf(p, pv::rule) + ".";
    case problemP6tModeWrong:
        // The footer's mode is printed first, then the loader line's twice, as the loader's mode
        // is also the one to give p6auto.
        return format("P6T: the footer starts BASIC in mode %ld, but the loader line is for mode %ld; the program "
                      "would land at the wrong address. Make it again with p6auto -m %ld.",
                      n(p, pv::footerMode), n(p, pv::mode), n(p, pv::mode));
    default: {
        // describe sends the kinds up to problemP6tPagesWrong here, and this branch words that
        // one. The range is built as in pagesWords, while -p takes a single number and gets
        // answer: "answer 2 to 4 (p6auto -p 2)".
        std::string answers = std::to_string(n(p, pv::answer));
        if (n(p, pv::most) != n(p, pv::answer))
            answers += " to " + std::to_string(n(p, pv::most));
        return format("P6T: the footer answers \"How Many Pages?\" with %ld, which does not keep the program "
                      "inside BASIC's text area; answer %s (p6auto -p %ld).",
                      n(p, pv::footerPages), answers.c_str(), n(p, pv::answer));
    }
    }
}

std::string recordingWords(const Problem &p)
{
    switch (p.kind) {
    case problemRecordingUnreadable:
        return wordsOf(p, pv::why);
    case problemRateTooLow:
        // The value "rescue" selects a shorter text, without the reckoning of four samples a
        // cycle, which for 2400 Hz makes 9600 Hz.
        if (wordsOf(p, pv::by) == "rescue")
            return format("the rate, %ld Hz, is too low for the 2400 Hz tone, which needs %ld Hz or more: record "
                          "it again at 44100 Hz",
                          n(p, pv::rate), n(p, pv::needs));
        return format("the WAV file's rate, %ld Hz, is too low to hear the 2400 Hz tone as the machine does, which "
                      "needs %ld Hz or more (four samples a cycle): record it again at 44100 Hz",
                      n(p, pv::rate), n(p, pv::needs));
    case problemRecordingCutShort:
        return format("the WAV file is cut short: its header promises %.1f s of audio, the file holds %.1f s. Copy "
                      "or record it again whole.",
                      numberOf(p, pv::promised), numberOf(p, pv::holds));
    case problemRecordingDamaged:
        return format("the recording is damaged at %.2f s: decoding broke off in the middle of byte %ld of the "
                      "tape, where the signal drops out or is too noisy, so bytes are missing from there on. "
                      "Record that part again.",
                      p.seconds, n(p, pv::byte));
    case problemRecordingInverted:
        return "the audio decodes only with its phase inverted: it loads only where the playback chain turns the "
               "signal upside down (what p6wav -i makes for such a chain). For any other, make it again without "
               "-i, or flip it: sox IN.wav OUT.wav vol -1.";
    case problemNoCarrier:
        return "no carrier (a steady tone near 2400 Hz) was found";
    case problemCarrierOffSpeed: {
        // The speed is the carrier against the nominal 2400 Hz. A carrier of 2640 Hz gives 1.1, so
        // the tape plays 10 % too fast and the correction printed is 1 / 1.1, or 0.909; 2160 Hz
        // gives 0.9, 10 % too slow and 1.111.
        double hz = numberOf(p, pv::hz), speed = hz / 2400, slowest = numberOf(p, pv::slowest),
               fastest = numberOf(p, pv::fastest);
        return format("a carrier at %.0f Hz holds for %.1f s: the tape plays %.0f %% too %s, and p6rec reads "
                      "speeds from %.2f to %.2f (a carrier from %.0f to %.0f Hz); change its speed first, for "
                      "example with sox IN.wav OUT.wav speed %.3f",
                      hz, numberOf(p, pv::seconds), (speed > 1 ? speed - 1 : 1 - speed) * 100,
                      speed > 1 ? "fast" : "slow", slowest, fastest, 2400 * slowest, 2400 * fastest, 1 / speed);
    }
    case problemNoHeaderAfterCarrier:
        return format("a carrier at %.0f Hz was found, but no file's header after it (a recording played "
                      "backwards, or one of no tape)",
                      numberOf(p, pv::hz));
    case problemOnlyInsideFile:
        // The count is turned into a long by hand, as a double passed for %ld would be undefined
        // behaviour.
        return format("the recording starts inside a file and holds no header: %ld bytes of a file's data, heard "
                      "from %s to %s, and the file's start (its leader and header) was not recorded. Record the "
                      "tape again from before that file's leader.",
                      static_cast<long>(numberOf(p, pv::bytes)), clockText(numberOf(p, pv::from)).c_str(),
                      clockText(numberOf(p, pv::to)).c_str());
    case problemRecordingEdited: {
        std::string where = wordsOf(p, pv::recording).empty() ? "the recording" : wordsOf(p, pv::recording);
        // Leaves out the place named by its time, and more + 1 is the whole number again: 12 edits
        // are printed as 12 places. The note on a joined recording prints more itself.
        long more = n(p, pv::edits) - 1;
        std::string text = format("%s was edited throughout: from %s on, at %ld places, its cells step off the "
                                  "grid that CSAVE keeps, where sound was cut out or doubled",
                                  where.c_str(), clockText(p.seconds).c_str(), more + 1);
        // beat is in seconds and printed in milliseconds, so 0.05 gives 50 ms; at 0 the text
        // claims no regular splices.
        if (numberOf(p, pv::beat) > 0)
            text += format(", and its splices fall every %.0f ms, as a change of tempo makes them",
                           1000 * numberOf(p, pv::beat));
        // Appended as plain text, so this part is outside format's 999 bytes, and a percent sign
        // in it would need no doubling.
        return text + ". A change of tempo that keeps the pitch (a player's speed control, an editor's \"change "
                      "tempo\") does so, and so does a capture that keeps losing samples; bytes may be gone or "
                      "doubled anywhere, and most such splices leave no trace, so no byte of it is trusted. Record "
                      "it again at normal speed, with nothing dropped; to correct a tape's speed, change speed and "
                      "pitch together (sox IN.wav OUT.wav speed F), not tempo.";
    }
    case noteRecordingJoined: {
        std::string where = wordsOf(p, pv::recording).empty() ? "the recording" : wordsOf(p, pv::recording);
        // With 3 edits the text names the first by its time and adds "and 2 places more"; with 1
        // edit it names that place alone and says "it" instead of "each".
        long more = n(p, pv::edits) - 1;
        return format("%s was cut and joined, or had sound doubled, at %s%s: its cells step off the grid that "
                      "CSAVE keeps there. The bytes at %s are suspect, and bytes may be missing there: the sound "
                      "cannot tell how many, a BASIC program's links can, and then their places are kept. The "
                      "rest is heard as it is. Record that part again.",
                      where.c_str(), clockText(p.seconds).c_str(),
                      more > 0 ? format(" and %ld places more", more).c_str() : "",
                      more > 0 ? "each" : "it");
    }
    case noteTrustCalibrated:
        return format("the cells that every byte holds the same (its start and stop bits, a header's mark) read "
                      "wrong from %s to %s more often than the recording's noise explains, as a lossy codec (MP3, "
                      "Opus, a phone's) makes them: the bytes there are trusted only as far as those cells bear "
                      "out (%.2f of their margins). A recording of the tape itself, kept uncompressed, reads "
                      "better.",
                      clockText(numberOf(p, pv::from)).c_str(), clockText(numberOf(p, pv::to)).c_str(),
                      numberOf(p, pv::scale));
    case noteChannelsCopied:
        return "the two channels are copies of one track: they are one witness, not two, and are heard as one";
    case noteSameRecording:
        return wordsOf(p, pv::recording) + " is the same recording as " + wordsOf(p, pv::firstRecording) +
               ": it is one witness, not two, and is heard once";
    case noteStartsInsideFile:
        return format("the recording starts inside a file: %ld bytes of its data, heard from %s to %s, came "
                      "before the first header and are left out; record the tape again from its start to keep "
                      "that file",
                      static_cast<long>(numberOf(p, pv::bytes)), clockText(numberOf(p, pv::from)).c_str(),
                      clockText(numberOf(p, pv::to)).c_str());
    default:
        // What has no case above is worded as a recording of another tape, so a kind added to this
        // range needs its own case or it gets these words.
        return wordsOf(p, pv::recording) + " holds another tape than " + wordsOf(p, pv::firstRecording) +
               " (the names of its files or its data differ): recover each on its own";
    }
}

const char *recordTypeName(long type)
{
    switch (type) {
    case 1:
        return "01 (end of file)";
    case 2:
        return "02 (extended segment address)";
    case 3:
        return "03 (start segment address)";
    case 4:
        return "04 (extended linear address)";
    case 5:
        return "05 (start linear address)";
    default:
        // A null result makes hexWords print the bare number in two hex digits, so type 0x0A reads
        // as 0A.
        return nullptr;
    }
}

std::string hexWords(const Problem &p)
{
    switch (p.kind) {
    case problemHexChecksum:
        // An Intel HEX checksum makes the bytes of a record add up to 0 modulo 256. For the end
        // record 00 00 00 01 the sum is 0x01, and 0x100 - 0x01 gives 0xFF; the mask turns the
        // 0x100 of a zero sum into 0x00.
        return format("line %ld: checksum 0x%02lX, the record's bytes add up to 0x%02lX (the checksum would be "
                      "0x%02lX); the record is loaded as it stands",
                      p.line, n(p, pv::given), n(p, pv::sum), (0x100 - n(p, pv::sum)) & 0xFF);
    case problemHexRecordType: {
        const char *name = recordTypeName(n(p, pv::type));
        std::string type = name != nullptr ? name : format("%02lX", n(p, pv::type));
        return format("line %ld: a record of type %s is loaded as %s at 0x%04lX, since p6tape reads every record "
                      "as data%s",
                      p.line, type.c_str(), counted(n(p, pv::length), "data byte", "data bytes").c_str(),
                      n(p, pv::address),
                      n(p, pv::reaches) != 0 ? ", and they land on the tape" : "; that changes nothing on the tape");
    }
    case problemHexInputCut:
        // Here the whole input ran out, so nothing follows. In the next case just the line ended,
        // and what comes after it is taken in as if it were data.
        return format("line %ld: the input ends inside a record that declares %s; what it holds is loaded", p.line,
                      counted(n(p, pv::length), "data byte", "data bytes").c_str());
    case problemHexRecordCut:
        return format("line %ld: the record is cut short: its line ends before the %s it declares and its "
                      "checksum, so what follows is read as its data",
                      p.line, counted(n(p, pv::length), "data byte", "data bytes").c_str());
    case problemHexMoreRecords: {
        // The order of these texts is a contract with the code that sets the number: 0 for a
        // checksum, 1 for a type, 2 for a record cut short. The remainder keeps a non-negative
        // number inside the array.
        static const char *const more[] = {"with a wrong checksum", "of a type other than data", "cut short"};
        long count = n(p, pv::count);
        return format("%s more %s %s", counted(count, "record", "records").c_str(), more[n(p, pv::of) % 3],
                      count == 1 ? "is loaded as it stands" : "are loaded as they stand");
    }
    case problemHexNoEndRecord:
        return format("the input ends at line %ld without an end record (:00000001FF): the HEX file may be cut "
                      "short",
                      p.line);
    case problemNoDataRecord:
        return "the input held no data record at all; is it an Intel HEX file?";
    case problemCodeBelowStart: {
        long start = n(p, pv::start), mode = n(p, pv::mode), fits = n(p, pv::fits);
        if (n(p, pv::nineOnly) != 0)
            return format("nothing at or above 0x%04lX, where mode %ld's code starts, was loaded: the records hold "
                          "only the nine bytes at 0x0100; put the program at 0x%04lX",
                          start, mode, start);
        // Left open at the end, as one of two endings follows: convert for the mode that fits, or,
        // with fits at 0, build for the start address.
        std::string text = format("nothing at or above 0x%04lX, where mode %ld's code starts, was loaded: the "
                                  "records lie at 0x%04lX-0x%04lX",
                                  start, mode, n(p, pv::low), n(p, pv::high));
        if (fits != 0 && fits != mode)
            return text + format(", which fits mode %ld (code from 0x%04lX): convert with -%ld, or build the "
                                 "program for 0x%04lX",
                                 fits, codeStart(static_cast<int>(fits)), fits, start);
        return text + format(", below every mode's code (0x801B at the lowest): build the program for 0x%04lX",
                             start);
    }
    case problemNameCut: {
        // %.40s prints at most 40 bytes of the given name, and the dots show that more followed:
        // 41 bytes give 40 and the dots, while 40 stand alone.
        std::string given = wordsOf(p, pv::givenName);
        return format("the tape name \"%.40s%s\" was cut to six characters: \"%s\"", given.c_str(),
                      given.size() > 40 ? "..." : "", wordsOf(p, pv::name).c_str());
    }
    default: {
        long count = n(p, pv::count);
        return format("the tape name holds %s outside printable ASCII (%s): the machine shows its own characters "
                      "for %s, and CLOAD\"...\" can hardly name it",
                      bytes(count).c_str(), wordsOf(p, pv::shown).c_str(), count == 1 ? "it" : "them");
    }
    }
}

// None of these texts ends with a full stop, and number is the BASIC line's own number, not a
// count of lines in the listing.
std::string listingWords(const Problem &p)
{
    switch (p.kind) {
    case problemListingNoNumber:
        return "a line of a program begins with its number";
    case problemListingNumberTooLarge:
        return format("line numbers go up to %ld", n(p, pv::most));
    case problemListingLineEmpty:
        return format("line %ld has no text: typed so, it deletes the line", n(p, pv::number));
    case problemListingNotUtf8:
        return "this is not UTF-8 text";
    case problemListingNul:
        return "\\x00 cannot stand in a line: BASIC ends the line there";
    case problemListingControl:
        if (n(p, pv::code) == 9)
            return "a tab is no key of the machine's: indent with spaces";
        return format("the control character \\x%02lX is not typed so: write it as \\xNN", n(p, pv::code));
    case problemListingUnknownCharacter:
        // typedText is filled for a character that the keyboard makes in two strokes, such as が
        // from か and its mark; when it is empty the plain refusal is given.
        if (!wordsOf(p, pv::typedText).empty())
            return "'" + wordsOf(p, pv::character) + "' is no character of the machine: its keyboard types the kana "
                   "and then the mark, " + wordsOf(p, pv::typedText) + ", and so must the listing";
        return "'" + wordsOf(p, pv::character) + "' is no character of the machine";
    case problemListingKanaDropped:
        // Words for the refusal that crunchLine reports by returning an index: outside strings,
        // REM and DATA a code from 0x80 on would stand for a token.
        return "BASIC takes katakana, hiragana and the card and circle signs only in strings, REM and DATA, and "
               "drops them elsewhere";
    case problemListingLineTooLong:
        // Two limits can refuse a line. typed above 0 means that it had too many characters before
        // tokenizing; otherwise its length in bytes, with the number and with tokens in place of
        // keywords, was too much. PRINT counts five in the first and one in the second.
        if (n(p, pv::typed) > 0)
            return format("line %ld is %ld characters as typed; the machine takes %ld of a screen line before it "
                          "reads it: split it",
                          n(p, pv::number), n(p, pv::typed), n(p, pv::most));
        return format("line %ld is %ld bytes long with its number, once its keywords are tokens; BASIC's input "
                      "buffer holds %ld",
                      n(p, pv::number), n(p, pv::length), n(p, pv::most));
    case problemListingTypedShort:
        // shortBy is printed as the length of the shortened line, not as the number of characters
        // saved. A line of 75 characters with one PRINT comes to 70, as ? saves four and the space
        // left out after the number one.
        return format("line %ld is %ld characters as listed, more than the %ld the machine takes typed; typed "
                      "with ? for PRINT and no space after its number it is %ld, as it must have been: it is "
                      "made as the tape holds it",
                      n(p, pv::number), n(p, pv::typed), n(p, pv::most), n(p, pv::shortBy));
    case problemListingQuoteComment:
        // crunchLine stores ' as an ordinary character and goes on looking for keywords, so the
        // rest of the line is not kept as it stands, as it is after REM.
        return format("line %ld holds ' outside a string: it is no comment in this BASIC, which reads on as "
                      "statements (RUN stops with ?SN Error); write REM",
                      n(p, pv::number));
    case problemListingTooLarge:
        return format("the program is %ld bytes, and mode %ld with %ld page holds %ld", n(p, pv::bytes), n(p, pv::mode),
                      n(p, pv::pages), n(p, pv::holds));
    case problemListingLineTwice:
        return format("line %ld is given twice, first in line %ld", n(p, pv::number), n(p, pv::first));
    case problemListingNoLine:
        return "holds no numbered line";
    case problemListingRelists:
        // A stored F followed by the token of OR lists as FOR, which crunchLine reads back as the
        // one token 0x81; F OR with a space stays apart. For a line from a tape the listing is
        // still what the machine shows, so that text gives no advice.
        if (n(p, pv::fromTape) != 0)
            return format("line %ld lists as the machine shows it, but typed again it is stored otherwise: "
                          "letters run into a keyword after them",
                          n(p, pv::number));
        return format("line %ld lists as \"%s\", which BASIC reads back as other keywords; a space keeps letters "
                      "apart from the keyword after them",
                      n(p, pv::number), wordsOf(p, pv::listed).c_str());
    case problemListingMode5Keyword:
        // In the N60 dialect matchKeyword passes over these keywords, so no mode-5 token comes out
        // of the word. A shorter keyword inside it may still be found: DELETE yields D, E, the
        // token of LET and E.
        return format("line %ld spells %s, a keyword of mode 5's N66-BASIC only, which mode %ld takes as letters: "
                      "give -5 for a mode-5 tape",
                      n(p, pv::number), wordsOf(p, pv::keyword).c_str(), n(p, pv::mode));
    case problemNoBasic:
        return "holds no BASIC program: its text ends at once";
    case noteNotBasicAfterEnd:
        return format("%s from 0x%04lX after the program's end are not BASIC (machine code, as a rule), and are "
                      "not listed",
                      bytes(n(p, pv::bytes)).c_str(), n(p, pv::address));
    default:
        return "the tape holds no file";
    }
}

std::string romWords(const Problem &p)
{
    switch (p.kind) {
    case problemRomSize:
        return format("the image is %s; a cartridge image is 8 or 16 KiB (8192 or 16384 bytes, what 27C64 and "
                      "27C128 EPROMs hold): pad it with 0xFF to one of them",
                      bytes(n(p, pv::size)).c_str());
    case noteRomUnpadded:
        // window is in bytes, so 16384 is printed as 16 KiB. It is the address range the machine
        // reads, while size is that of the image itself; the gap between the two reads as 0xFF.
        return format("the image is %s, not the 8 or 16 KiB an EPROM holds: the machine reads 0xFF past them, "
                      "what an EPROM holds where nothing was burned, to the end of its %ld KiB window",
                      bytes(n(p, pv::size)).c_str(), n(p, pv::window) / 1024);
    case problemRomUnmarked:
        return "the image does not start with \"AB\": BASIC calls a cartridge only where the bytes at 0x4000 are "
               "\"AB\" (the mkII also \"CD\"), so it never starts";
    case problemRomEntryOutside:
        // The two letters at 0x4000 and the two-byte address at 0x4002 take four bytes, so code
        // starts at 0x4004, and a call below that would run into the header.
        return format("the address to call at 0x4002 is 0x%04lX, outside the image's code (0x4004-0x%04lX): BASIC "
                      "would call what is not there",
                      n(p, pv::entry), n(p, pv::last));
    default:
        return "the image starts with \"CD\", which only the mkII calls (and then shows its mode menu); the "
               "PC-6001 calls \"AB\" only";
    }
}

} // namespace

std::string clockText(double seconds)
{
    // The cast drops the fraction, so 65.25 s gives 1 minute and leaves 5.25 s, which %06.3f pads
    // to six characters: 1:05.250. The time must not be negative.
    long minutes = static_cast<long>(seconds / 60);
    return format("%ld:%06.3f", minutes, seconds - 60.0 * static_cast<double>(minutes));
}

std::string describe(const Problem &p, ProblemWording wording)
{
    // The chain relies on the order in which the kinds are declared: each test takes those up to
    // its limit that the tests before it have left. A new kind must be declared inside its group's
    // range, or another group's function words it.
    if (p.kind <= problemHeaderCut)
        return tapeWords(p);
    if (p.kind <= noteReadsTape)
        return fileWords(p, wording);
    if (p.kind <= problemP6tPagesWrong)
        return p6tWords(p);
    if (p.kind <= noteStartsInsideFile)
        return recordingWords(p);
    if (p.kind <= problemNameUnprintable)
        return hexWords(p);
    // The cartridge kinds come last in that order and are tested from their first one on; what is
    // left between problemNameUnprintable and problemRomSize goes to listingWords.
    if (p.kind >= problemRomSize)
        return romWords(p);
    return listingWords(p);
}
