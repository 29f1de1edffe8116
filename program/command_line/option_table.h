// Every option of melody, once: parsing, --help and the man page's OPTIONS
// section all come from this table. A limit or a default that a text
// quotes is written as @name@ (see option_facts.h), never as its number.
#ifndef MELODY_PROGRAM_COMMAND_LINE_OPTION_TABLE_H
#define MELODY_PROGRAM_COMMAND_LINE_OPTION_TABLE_H

#include <cstdint>
#include <string>

#include "command_line/option_facts.h"
#include "settings/limits.h"

namespace melody::program {

// Identifies an option apart from its spelling. The values stand in the order of option_table; a
// new option needs a value here and an entry there, and the check at the end of this header looks
// only at the texts, not at whether each value has an entry.
enum class OptionId {
  // The default that its texts quote comes from a default JobSettings through fact_value, so
  // changing it there also changes --help and the man page.
  unit,
  harmonics,
  // Changes how many samples a note takes, not how long it lasts: a two-second note is 44100
  // samples at 22050 Hz and 88200 at 44100 Hz.
  rate,
  // Has no single default: when it is absent the OUTPUT name decides, so "not given" has to be
  // kept apart from "wav". With song.flac as OUTPUT, absent means FLAC and wav means WAV.
  format,
  // f32 goes with WAV only, so whether a value is valid depends on the format, also when that
  // format came from the OUTPUT name and not from --format.
  sample_format,
  // Also in force when only --instruments is given, so a test for this option alone would miss
  // that case. It concerns MIDI files; scores are read the same either way.
  performance,
  instruments,
  // The value 2 alone gives a stereo file with every note in the centre; the pan of a MIDI channel
  // is used only together with --performance or what implies it.
  channels,
  // The CSV takes its name from the output file, out/song.wav giving out/song.notes.csv, so
  // standard output as the OUTPUT, which has no such name, is refused.
  labels,
  // Stems share the divisor of the mix instead of each having its own, or they would not sum to
  // it. If two stems reach 0.8 at the same sample and the mix is divided by 1.6, each is stored as
  // 0.5 and their sum is 1, as in the mix.
  stems,
  // Stem names count from 1, while the track and program columns of the labels count from 0: a
  // note with track 0 in the CSV belongs to the stem named track-1. Has an effect only with
  // --stems.
  stem_by,
  // The default depends on the machine and the CPU affinity of the process, so it is described in
  // words and only the upper limit is a quoted fact.
  jobs,
  // Selects the batch form of the command, in which every positional argument is an INPUT. The
  // options for folders, lists, shards, skipping and the manifest build on it.
  out_dir,
  // The common folder depends on the whole list of inputs. songs/a/x.mid and songs/a/y.mid alone
  // give DIR/x.wav and DIR/y.wav; adding songs/b/z.mid moves the first to DIR/a/x.wav.
  keep_folders,
  // Fixes the folder that paths are measured from, so an output keeps its name whichever other
  // inputs are in the run. Separate runs over parts of one corpus need this for names that agree.
  relative_to,
  // May be repeated, so its values add up instead of the last one winning. A "-" as the value
  // means standard input, but a "-" on a line of the list means the file ./-.
  inputs_from,
  // Spelt --null on the command line. It changes how the --inputs-from lists are split, so that a
  // path may contain a line feed.
  null_separated,
  // K counts from 0: with N of 4 the shards are 0 to 3, and a path whose hash is 10 falls in shard
  // 2. The path is hashed as given, so a.txt and ./a.txt can land in different shards; all runs of
  // a set must spell their inputs alike.
  shard,
  // That a file exists is not enough to skip its input: it has to be a whole WAV file from melody,
  // or else the input is rendered as usual.
  skip_existing,
  // Each line goes out in a single write, which keeps the lines of several runs that append to one
  // file from mixing.
  manifest,
  // Governs the flush before the rename. With the flush first, a crash finds either the old file
  // or the whole new one under the name; "none" gives that up for less waiting.
  sync,
  // Needed only where standard error is not a terminal, such as a log file; --quiet overrides it.
  progress,
  // Silences standard error except for errors. Notices still go into the manifest, so they have to
  // be collected even when they are not shown.
  quiet,
  // Wins over errors elsewhere on the command line, so parsing cannot stop at the first bad
  // argument without having looked for it.
  help,
  // Has no short name but sets under_short_names, so its label "    --version" lines up with "-h,
  // --help" just above it.
  version,
};

// A plain aggregate of literals, which lets the table be constexpr. Entries are initialised by
// position, so the order of the fields must match every row of option_table.
struct OptionSpec {
  OptionId id;
  // Has to begin with "--": nearest_option cuts off the first two characters before it compares
  // names.
  const char* name;        // "--unit"
  // When set, the man page heading shows both names and leaves out any value; the entries that
  // have one are flags.
  const char* short_name;  // "-q", or nullptr
  // A placeholder for display, such as SECONDS. In the man page it is set in italics after the
  // name.
  const char* value;       // what the value is called in --help; nullptr for a flag
  // Read only when short_name is nullptr, since a short name already pushes the long one to that
  // column.
  bool under_short_names;  // its --help line starts where the long names after "-q, " do
  // Continuation lines carry no indent of their own, as option_help_lines adds it after each '\n'.
  // A '\n' at the very end would leave a line of nothing but spaces.
  const char* help;        // its --help description, lines apart by '\n'
  // A line that starts with a dot is a roff request, which is why ".B melody" stands on a line of
  // its own and splits the sentence. "\-" gives the minus sign. The closing line feed is added by
  // manual_option_entries.
  const char* manual;      // its description in the man page, in roff
};

// The hosts' limits, which the descriptions below spell out.
using host::max_harmonics;
using host::max_jobs;

// The order of the rows is the order of --help and of the man page, so related options stand
// together. The raw strings keep their line breaks and backslashes as written, and roff needs
// both; indenting their lines would change the page.
inline constexpr OptionSpec option_table[] = {
    {OptionId::unit, "--unit", nullptr, "SECONDS", false,
     "length of one duration step of a score (default @default_unit@);\n"
     "MIDI files have their own timing",
     R"(Length of one duration step of a score, a positive number (default
@default_unit@). MIDI files have their own timing:
.B melody
says so when this is given for one.)"},
    {OptionId::harmonics, "--harmonics", nullptr, "N", false,
     "sine partials per note, 1 to @max_harmonics@ (default @default_harmonics@)",
     R"(Sine partials per note, 1 to @max_harmonics@ (default @default_harmonics@).)"},
    {OptionId::rate, "--rate", nullptr, "HZ", false,
     "samples per second of the sound and the WAV file,\n"
     "@min_sample_rate@ to @max_sample_rate@ (default @sample_rate@)",
     R"(Samples per second of the sound and of the WAV file, a whole number from
@min_sample_rate@ to @max_sample_rate@ (default @sample_rate@).
Notes, score steps and MIDI ticks keep their length in time; the default
gives the same bytes as a run without the option.)"},
    {OptionId::format, "--format", nullptr, "FORMAT", false,
     "wav or flac (default: flac for an OUTPUT named .flac,\n"
     "else wav)",
     R"(The output's format:
.B wav
(RIFF WAVE) or
.B flac
(FLAC, lossless, written through libFLAC with the MD5 of its samples).
Without it, an \fIOUTPUT\fR whose name ends in
.B .flac
is FLAC and every other output WAV; with
.BR \-\-out\-dir ,
the outputs are named
.B .flac
for FLAC.)"},
    {OptionId::sample_format, "--sample-format", nullptr, "KIND", false,
     "s16, s24 or f32: 16-bit or 24-bit PCM, or 32-bit float\n"
     "(WAV only) (default s16)",
     R"(How each sample is stored:
.B s16
(16-bit PCM, the default),
.B s24
(24-bit PCM) or
.B f32
(32-bit float, the samples as they are rendered, WAV only).
The 24-bit and float WAV files carry the WAVE_FORMAT_EXTENSIBLE header.)"},
    {OptionId::performance, "--performance", nullptr, nullptr, false,
     "read MIDI files as they were played: the sustain pedal,\n"
     "volume, expression, pitch bend and pan at each note's\n"
     "start, and every MIDI key (scores are unchanged)",
     R"(Read MIDI files as they were played: a note released while its
channel's sustain pedal (controller 64) is down sounds until the pedal is
lifted or its key is struck again; its gain is its velocity's times the
channel's volume (controller 7) and expression (controller 11) at its
start; it starts at the channel's pitch bend (range 2 semitones unless
registered parameter 0 sets it); with
.B \-\-channels 2
it is placed by the channel's pan (controller 10); and every MIDI key
sounds but for those above half the sample rate, which are dropped and
counted.
What changes while a note sounds is counted in the notice of what was
ignored. Scores are read the same with or without it, and without it every
MIDI file gives the bytes it always did.)"},
    {OptionId::instruments, "--instruments", nullptr, nullptr, false,
     "play MIDI files with their instruments: each channel in\n"
     "its program's family's timbre, channel 10 as drums\n"
     "(implies --performance; scores are unchanged)",
     R"(Play MIDI files with their instruments: each note in the additive
timbre of the General MIDI family (eight programs each) of its channel's
program at its start, its release sounding after its end, and every
note of channel 10 as the drum of its key (a key below 12 or above 119 is
dropped), whatever its length and never held by the sustain pedal. It
implies
.BR \-\-performance .
Program changes are then used, not counted as ignored, and no percussion
is dropped. Scores are read the same with or without it.)"},
    {OptionId::channels, "--channels", nullptr, "N", false,
     "1 (mono, the default) or 2: stereo, each note placed by\n"
     "its MIDI channel's pan (with --performance)",
     R"(The output's channels:
.B 1
(mono, the default) or
.BR 2 :
stereo, left then right, each note placed by its pan with a
constant-power law and both channels divided by one peak. Without
.B \-\-performance
every note is in the centre.)"},
    {OptionId::labels, "--labels", nullptr, nullptr, false,
     "also write NAME.notes.csv beside each output: a line per\n"
     "rendered note (onset, release, end in samples, key,\n"
     "velocity, gain, channel, track, program)",
     R"(Beside each output \fINAME\fR.wav (or .flac), also write
\fINAME\fR\fB.notes.csv\fR, replaced whole as the output is: a header
line, then one line per rendered note in the order they were read:
.RS
.PP
.nf
onset,release,end,key,velocity,gain,channel,track,program
44100,88200,88200,60,100,0.78740156,1,0,0
.fi
.PP
onset is the note's first sample, release the sample where its key was
let go, end one past its last sample (past the release while the sustain
pedal holds it), key the MIDI key, velocity that of its note-on, gain the
shortest decimal that reads back as the float it was rendered with,
the channel as players number them (from 1), track the track chunk from 0, program the channel's
program at its start.
A score's notes have the key of their pitch (C 4 is 60), velocity 0, the
release at their end and channel, track and program empty.
With
.BR \-\-manifest ,
each written line also gives \fB"labels"\fR, the file's path, and
\fB"labels_sha256"\fR.
Refused with standard output as the \fIOUTPUT\fR.)"},
    {OptionId::stems, "--stems", nullptr, "DIR", false,
     "also write each MIDI channel's (or --stem-by's) share of the\n"
     "mix to DIR as NAME.channel-N.wav; the stems sum to the mix",
     R"(Also write the stems of each MIDI file's render into the directory
\fIDIR\fR (made, with its parents, when it is missing): for each group of
notes (see
.BR \-\-stem\-by )
the samples that its notes add to the mix, divided by what the mix itself
is divided by, so that the stems sum to the mix before its samples are
rounded. Each is \fIDIR\fB/\fINAME\fB.channel\-\fIN\fB.wav\fR (or
\fB.program\-\fIN\fR, \fB.track\-\fIN\fR; \fB.flac\fR with FLAC output),
\fINAME\fR the output's file name without its extension and \fIN\fR
numbered from 1 as players number them, in the output's format, rate,
length and channels, each replaced whole as the output is.
With
.BR \-\-labels ,
each stem's labels are beside it (\fINAME\fB.channel\-\fIN\fB.notes.csv\fR);
with
.BR \-\-manifest ,
each written line also gives \fB"stems"\fR, a list of each stem's
\fB"group"\fR, \fB"path"\fR and \fB"sha256"\fR (and its labels').
Refused with standard output as the \fIOUTPUT\fR and with
.BR \-\-keep\-folders ;
a score, which has no channels, tracks or programs, fails.)"},
    {OptionId::stem_by, "--stem-by", nullptr, "GROUP", false,
     "with --stems, a stem per channel (the default), program or\n"
     "track",
     R"(With
.BR \-\-stems ,
what makes a stem:
.B channel
(the default: the MIDI channel, as players number them),
.B program
(the channel's program at each note's start, from 1 as General MIDI numbers
them; channel 10's drums are one stem, \fINAME\fB.drums.wav\fR) or
.B track
(the track chunk, from 1 in file order).)"},
    {OptionId::jobs, "--jobs", nullptr, "N", false,
     "threads that render, 1 to @max_jobs@ (default: the CPUs melody\n"
     "may run on); the output is the same for every N",
     R"(Threads that render, 1 to @max_jobs@ (default: the CPUs that
.B melody
may run on, as its CPU affinity gives them).
A thread that cannot be started is no error: the work runs on the threads
that did start, and standard error says so.)"},
    {OptionId::out_dir, "--out-dir", nullptr, "DIR", false, "render every INPUT into DIR",
     R"(Render every \fIINPUT\fR into the directory \fIDIR\fR, which is made,
with its parents, when it is missing.)"},
    {OptionId::keep_folders, "--keep-folders", nullptr, nullptr, false,
     "with --out-dir, write each output in DIR at its input's\n"
     "folder below the inputs' common folder, making the folders",
     R"(With
.BR \-\-out\-dir ,
write each output under \fIDIR\fR at the folder its input has below the
folder that holds every input (or below
.BR \-\-relative\-to ),
making the folders as they are needed, so that inputs of the same name in
different folders keep apart:
.B songs/a/x.mid
and
.B songs/b/x.mid
become
.I DIR\fB/a/x.wav
and
.IR DIR\fB/b/x.wav .
Paths are taken as written, made absolute from the current directory, with
.B .
and
.B ..
taken away without following links.
Without it, every output goes straight into \fIDIR\fR, and inputs whose
outputs would share a name are all listed and the batch refused.)"},
    {OptionId::relative_to, "--relative-to", nullptr, "ROOT", false,
     "with --out-dir, keep the folders below ROOT (implies\n"
     "--keep-folders); every input must lie inside ROOT",
     R"(With
.BR \-\-out\-dir ,
keep the folders that the inputs have below the folder \fIROOT\fR, as
.B \-\-keep\-folders
does below their common folder; an input outside \fIROOT\fR refuses the
batch.
Runs that each get part of a corpus (batches sent to several machines)
name their outputs alike when they give the same \fIROOT\fR.)"},
    {OptionId::inputs_from, "--inputs-from", nullptr, "FILE", false,
     "with --out-dir, also the INPUTs listed in FILE, one a line\n"
     "(- reads the list from standard input); may be given\n"
     "more than once",
     R"(With
.BR \-\-out\-dir ,
also render the inputs listed in \fIFILE\fR, one path per line, after those
on the command line;
.B \-
reads the list from standard input.
Empty lines are left out; every other line is a path, byte for byte, and a
line
.B \-
names the file
.BR ./\- .
Given more than once, every list is read, in turn.)"},
    {OptionId::null_separated, "--null", nullptr, nullptr, false,
     "the --inputs-from list is apart by NUL bytes, as\n"
     "find -print0 writes it",
     R"(The paths of the \fB\-\-inputs\-from\fR list are separated by NUL bytes,
as
.B find \-print0
writes them, so that a name may hold any byte but NUL.)"},
    {OptionId::shard, "--shard", nullptr, "K/N", false,
     "with --out-dir, only shard K of N (0 <= K < N): the inputs\n"
     "whose path's 64-bit FNV-1a hash modulo N is K",
     R"(With
.BR \-\-out\-dir ,
render only shard \fIK\fR of \fIN\fR (0 \(<= \fIK\fR < \fIN\fR): the inputs
whose path, as given, has a 64-bit FNV-1a hash that is \fIK\fR modulo
\fIN\fR.
Every input falls in exactly one shard of \fIN\fR, whatever the order of the
list, so \fIN\fR runs with the same list (the tasks of a job array, the
machines of a cluster) render every input once.
Two inputs that would give the same output are refused by every shard,
whichever shards they fall in; and so is an output that is the same file as
any input of the list, also one that another shard reads.)"},
    {OptionId::skip_existing, "--skip-existing", nullptr, nullptr, false,
     "with --out-dir, skip an input whose output is a whole\n"
     "WAV file from melody",
     R"(With
.BR \-\-out\-dir ,
an input whose output is already a whole WAV file written by
.B melody
is skipped without being read; anything else there (a directory, a
dangling link, an empty or cut file) is treated as if the option were
not given.
Outputs are only ever whole files, renamed into place, so a run that was
stopped can be started again with the same command and renders what is
left.
The closing summary counts the skipped files.)"},
    {OptionId::manifest, "--manifest", nullptr, "FILE", false,
     "with --out-dir, append one JSON line per input to FILE\n"
     "(- standard output) as each finishes: the status, the\n"
     "samples, the SHA-256 of the output, why it failed",
     R"(With
.BR \-\-out\-dir ,
append one JSON line to \fIFILE\fR for each input as it finishes
.RB ( \- :
standard output), written with one
.BR write (2)
each, so lines never mix, also when several runs append to one file; a
\fIFILE\fR that is an input, an output or an
.B \-\-inputs\-from
list of the batch is refused before anything is rendered.
A line cut short by a full disk or a size limit is cut away again, or
else the next line starts on a line of its own:
.RS
.PP
.nf
{"input": "a.txt", "output": "out/a.wav", "status": "written",
 "samples": 132300, "seconds": 3, "sha256": "9f86...", "message": null,
 "notices": []}
.fi
.PP
The status is
.BR written ,
.B skipped
or
.BR failed ;
samples, seconds and the SHA-256 of the output file are null unless
written, the message (the one on standard error) null unless failed;
the notices are what was said of a written input beside its result (also
under
.BR \-\-quiet ,
which keeps them off standard error), without its name.
Strings are UTF-8; a byte of a name that is not UTF-8 is written as
\%\fB\eudc\fR\fIXX\fR (as Python's surrogateescape reads it, so
.B os.fsencode
gives the name back).
An input cut short by a signal gets no line, and neither does one whose
output was being renamed into place as the signal came: running again
with \fB\-\-skip\-existing\fR lists that one as skipped.
.RE)"},
    {OptionId::sync, "--sync", nullptr, "MODE", false,
     "how each output file reaches the disk before it takes\n"
     "its name: group (the default) flushes the files that\n"
     "finish together at once, file flushes each on its own,\n"
     "none not at all (a crash may leave named files unwritten)",
     R"(How each output file reaches the disk before it is renamed over
the old one.
.B group
(the default) waits for one flush of the file system for all the files
that finish about the same time, led by the first of them, and then
checks each for a write error;
.B file
flushes each file on its own with
.BR fsync (2);
.B none
flushes nothing. After a crash,
.B group
and
.B file
leave every output either whole or as it was before; with
.B none
an output may be left under its name but cut or empty, which
.B \-\-skip\-existing
and the manifest do not count as done.)"},
    {OptionId::progress, "--progress", nullptr, nullptr, false,
     "show progress on standard error even when it is not a\n"
     "terminal, one line per update",
     R"(Show progress on standard error even when it is not a terminal: one line
per second, and a last one at the end.
.B \-\-quiet
wins over it.)"},
    {OptionId::quiet, "--quiet", "-q", nullptr, false,
     "no progress, no notices and no closing summary; errors\n"
     "still show",
     R"(No progress, no notices (what a MIDI file dropped, the rest of a line
that was ignored, and the like; a manifest still records them) and no
closing summary.
Errors are still reported.)"},
    {OptionId::help, "--help", "-h", nullptr, false, "print this text and exit",
     R"(Print the usage and the options, and exit.
Wins over any error on the command line.)"},
    {OptionId::version, "--version", nullptr, nullptr, true, "print the version and exit",
     R"(Print the version and exit.)"},
};

// Runs in the compiler over both texts of every entry and gives up at the first bad one.
// "@max_jobs@" passes; "@max_job@" or a single '@' left without its partner does not.
constexpr bool option_texts_name_known_facts() {
  for (const OptionSpec& option : option_table) {
    if (!names_only_known_facts(option.help) || !names_only_known_facts(option.manual)) {
      return false;
    }
  }
  return true;
}
// Without this a misspelt fact would only be noticed in the printed text, where fact_value leaves
// an unknown name standing between its '@' signs. Because it is in the header, a bad text stops
// the build of each source file that includes the table.
static_assert(option_texts_name_known_facts(),
              "an option's text names a fact that option_facts.h does not know");

// The option spelt `spelling` (its name or its short name), or nullptr.
const OptionSpec* find_option(const std::string& spelling);

// The options' lines of --help, in the table's order.
std::string option_help_lines();

}  // namespace melody::program

#endif  // MELODY_PROGRAM_COMMAND_LINE_OPTION_TABLE_H
