#!/usr/bin/env python3
"""Both programs' version resources and mmsctl --version against the one version source.

usage: version_resources.py VERSION EXE[=NAME]... -- MMSCTL
Every EXE's string table holds FileVersion and ProductVersion equal to VERSION,
its OriginalFilename (NAME, the name it is shipped under, when given; else its
own file name) and the copyright line; its language is that of the program:
English (0x0409) for mmsctl.exe and MultiMasterSetup-en.exe, Chinese (0x0804)
for MultiMasterSetup.exe, in the translation and the string table's name alike.
mmsctl --version prints VERSION.
"""
import re
import struct
import subprocess
import sys

from report import report


def strings(path):
    """The UTF-16 strings of a file, as a version resource stores them."""
    data = open(path, 'rb').read()
    found = []
    for start in (0, 1):
        text = data[start:len(data) - (len(data) - start) % 2].decode('utf-16-le', errors='replace')
        found += re.findall(r'[\x20-\x7e]{2,}', text)
    return found


def value_after(found, key):
    """The string that follows key in the table (a value comes right after its key)."""
    for i, s in enumerate(found[:-1]):
        if s == key:
            return found[i + 1]
    return None


def translation(path):
    """The language and code page of the version resource's Translation value."""
    data = open(path, 'rb').read()
    key = 'Translation'.encode('utf-16-le') + b'\0\0'
    at = data.find(key)
    if at < 0:
        return None
    at = (at + len(key) + 3) & ~3  # the value starts on a 32-bit boundary
    return struct.unpack_from('<HH', data, at)


LANGUAGES = {'mmsctl.exe': 0x0409, 'multimastersetup-en.exe': 0x0409, 'multimastersetup.exe': 0x0804}


def main():
    args = sys.argv[1:]
    split = args.index('--')
    version, exes, mmsctl = args[0], args[1:split], args[split + 1]
    failures = []
    for given in exes:
        exe, _, shipped = given.partition('=')
        try:
            found = strings(exe)
        except OSError as e:
            failures.append(f'{exe}: cannot read it ({e.strerror}): build the windows presets first')
            continue
        for key in ('FileVersion', 'ProductVersion'):
            if value_after(found, key) != version:
                failures.append(f'{exe}: {key} is {value_after(found, key)!r}, the version source says {version!r}')
        name = shipped or exe.replace('\\', '/').rsplit('/', 1)[-1]
        original = value_after(found, 'OriginalFilename')
        if original is None or original.lower() != name.lower():
            failures.append(f'{exe}: OriginalFilename is {original!r}, not {name!r}')
        language = LANGUAGES.get(name.lower())
        got = translation(exe)
        if language is None:
            failures.append(f'{exe}: no language known for {name!r}')
        elif got != (language, 0x04B0):
            failures.append(f'{exe}: Translation is {got and tuple(hex(v) for v in got)!r}, not ({language:#06x}, 0x4b0)')
        elif f'{language:04X}04B0' not in found:
            failures.append(f'{exe}: no string table named {language:04X}04B0')
        if not (value_after(found, 'LegalCopyright') or '').startswith('Copyright'):
            failures.append(f'{exe}: no copyright line')
    out = subprocess.run([mmsctl, '--version'], capture_output=True, text=True).stdout
    if not re.fullmatch(r'mmsctl ' + re.escape(version) + r' \(([0-9a-f]{7,}|unknown)\)\n', out):
        failures.append(f'mmsctl --version printed {out!r}, the version source says {version!r}')
    return report(failures, len(exes))


if __name__ == '__main__':
    sys.exit(main())
