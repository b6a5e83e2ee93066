#!/usr/bin/env bash
# Checks of what Kelvora installs, run by CTest: `checks.sh CASE ARGS...`. A check whose tool is
# not installed exits 77, which CTest reports as skipped, after saying which tool is missing.
set -euo pipefail

skip_without() {  # TOOL PACKAGE
  if ! command -v "$1" >/dev/null; then
    echo "SKIPPED: $1 is not installed (Debian package $2; tools/deps.sh test installs it)"
    exit 77
  fi
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# No '.' in the scratch path: the part names are cut at the path's first '.'.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelvora-checks-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# A real part set written by the CLI: scratch/set/report.dlv and report.d01.
make_part_set() {  # CLI
  mkdir -p "$scratch/set"
  head -c 6000 /dev/zero >"$scratch/set/report.txt"
  "$1" --quiet split "$scratch/set/report.txt" --size 4 --output "$scratch/set/report.dlv"
}

case $1 in
  desktop-file)  # DESKTOP_FILE
    skip_without desktop-file-validate desktop-file-utils
    desktop-file-validate "$2" || fail "desktop-file-validate found faults in $2"
    echo "$2 is valid"
    ;;

  metainfo)  # METAINFO_FILE
    skip_without appstreamcli appstream
    appstreamcli validate --no-net --explain "$2" || fail "appstreamcli found faults in $2"
    ;;

  mime)  # MIME_PACKAGE CLI
    skip_without update-mime-database shared-mime-info
    skip_without gio libglib2.0-bin
    mkdir -p "$scratch/share/mime/packages"
    cp "$2" "$scratch/share/mime/packages/"
    update-mime-database "$scratch/share/mime" 2>/dev/null
    make_part_set "$3"
    cp "$scratch/set/report.dlv" "$scratch/set/head-part-renamed"
    cases=("report.dlv application/x-kelvora-part-set"
      "head-part-renamed application/x-kelvora-part-set"
      "report.d01 application/x-kelvora-continuation-part"
      "report.txt -")
    for entry in "${cases[@]}"; do
      read -r name expected <<<"$entry"
      type=$(XDG_DATA_DIRS="$scratch/share" XDG_DATA_HOME="$scratch/home" \
        gio info --attributes=standard::content-type "$scratch/set/$name" |
        sed -n 's/^ *standard::content-type: //p')
      echo "$name: $type"
      if [ "$expected" = - ]; then
        [[ $type != application/x-kelvora-* ]] || fail "$name taken for a part set ($type)"
      else
        [ "$type" = "$expected" ] || fail "$name is $type, not $expected"
      fi
    done
    ;;

  default-application)  # BUILD_DIR: once installed, Kelvora opens a part set's files by default
    skip_without xdg-mime xdg-utils
    skip_without update-desktop-database desktop-file-utils
    skip_without update-mime-database shared-mime-info
    cmake --install "$2" --prefix "$scratch/prefix" >/dev/null
    share="$scratch/prefix/share"
    update-mime-database "$share/mime" 2>/dev/null
    update-desktop-database "$share/applications"
    for type in application/x-kelvora-part-set application/x-kelvora-continuation-part; do
      # As a desktop without its own defaults asks: from the installed entries alone.
      default=$(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION \
        -u GNOME_DESKTOP_SESSION_ID XDG_DATA_DIRS="$share" XDG_DATA_HOME="$scratch/home" \
        XDG_CONFIG_HOME="$scratch/config" XDG_CONFIG_DIRS="$scratch/config" \
        xdg-mime query default "$type")
      echo "$type: ${default:-nothing}"
      [ "$default" = io.github.kelvora.Kelvora.desktop ] ||
        fail "xdg-mime names '${default:-nothing}' as the default application of $type"
    done
    ;;

  install-layout)  # BUILD_DIR WITH_GUI
    cmake --install "$2" --prefix "$scratch/prefix" >/dev/null
    expected=(bin/kelvora-cli share/bash-completion/completions/kelvora-cli
      share/zsh/vendor-completions/_kelvora-cli)
    if [ "$3" = ON ]; then
      expected+=(bin/kelvora share/applications/io.github.kelvora.Kelvora.desktop
        share/metainfo/io.github.kelvora.Kelvora.metainfo.xml
        share/mime/packages/io.github.kelvora.Kelvora.xml
        share/icons/hicolor/scalable/apps/io.github.kelvora.Kelvora.svg)
      for size in 16 32 48 64 128 256; do
        expected+=("share/icons/hicolor/${size}x${size}/apps/io.github.kelvora.Kelvora.png")
      done
    fi
    if command -v help2man >/dev/null; then
      expected+=(share/man/man1/kelvora-cli.1.gz)
      if [ "$3" = ON ]; then expected+=(share/man/man1/kelvora.1.gz); fi
    fi
    for file in "${expected[@]}"; do
      [ -s "$scratch/prefix/$file" ] || fail "cmake --install did not write $file"
    done
    for size in 16 32 48 64 128 256; do
      png="$scratch/prefix/share/icons/hicolor/${size}x${size}/apps/io.github.kelvora.Kelvora.png"
      [ ! -e "$png" ] || [ "$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3 * 256 + $4, $7 * 256 + $8}')" = "$size $size" ] ||
        fail "$png is not ${size}x${size}"
    done
    "$scratch/prefix/bin/kelvora-cli" --version
    echo "cmake --install wrote ${#expected[@]} files where they belong"
    ;;

  deb)  # BUILD_DIR OUTPUT_DIR VERSION
    skip_without dpkg-deb dpkg
    skip_without dpkg-shlibdeps dpkg-dev
    rm -rf "$3"
    (cd "$2" && cpack -G DEB -B "$3" >/dev/null)
    deb=$(find "$3" -maxdepth 1 -name '*.deb')
    [ -n "$deb" ] || fail "cpack wrote no .deb"
    dpkg-deb --field "$deb" Package Version Depends
    dpkg-deb --field "$deb" Depends | grep libc6 >/dev/null || fail "no dependencies from the binaries"
    # dpkg-shlibdeps names the package of every library the binaries need, libcrypto's too.
    crypto_package=$(dpkg-query -S "$(realpath "$(ldconfig -p | awk '/libcrypto\.so\.[0-9]/ {print $NF; exit}')")" | cut -d: -f1)
    dpkg-deb --field "$deb" Depends | grep -w "$crypto_package" >/dev/null ||
      fail "the package does not depend on $crypto_package, which holds libcrypto"
    dpkg-deb --contents "$deb" | grep '\./usr/bin/kelvora-cli$' >/dev/null || fail "no usr/bin/kelvora-cli"
    dpkg -x "$deb" "$scratch/root"
    needed=$(readelf -d "$scratch/root/usr/bin/kelvora-cli" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    echo "kelvora-cli needs:" $needed
    for library in libcrypto libstdc++; do
      grep "^$library\.so\." <<<"$needed" >/dev/null || fail "kelvora-cli does not name $library as a needed library"
    done
    for binary in "$scratch"/root/usr/bin/*; do
      readelf -d "$binary" | grep -E '\((FLAGS|BIND_NOW)\).*BIND_NOW|FLAGS_1.*NOW' >/dev/null ||
        fail "$binary is not bound at start (-z now)"
      readelf -d "$binary" | grep -E 'FLAGS_1.*PIE' >/dev/null || fail "$binary is not a PIE"
      readelf -lW "$binary" | grep GNU_RELRO >/dev/null || fail "$binary has no read-only relocations"
      readelf --dyn-syms -W "$binary" | grep -E ' __[a-z]+_chk@' >/dev/null ||
        fail "$binary calls no checked buffer function (-D_FORTIFY_SOURCE)"
    done
    version=$("$scratch/root/usr/bin/kelvora-cli" --version)
    [ "$version" = "kelvora-cli $4" ] || fail "the packaged kelvora-cli says '$version', not 'kelvora-cli $4'"
    make_part_set "$scratch/root/usr/bin/kelvora-cli"
    echo "$deb: $(dpkg-deb --contents "$deb" | wc -l) entries; its kelvora-cli $version splits"
    ;;

  lintian)  # OUTPUT_DIR
    skip_without lintian lintian
    deb=$(find "$2" -maxdepth 1 -name '*.deb')
    # Errors fail; warnings are printed for whoever reads the log.
    lintian --fail-on error "$deb"
    hardening=$(lintian --display-info --tags hardening-no-relro,hardening-no-bindnow,hardening-no-pie,hardening-no-fortify-functions "$deb" 2>/dev/null)
    [ -z "$hardening" ] || fail "the binaries lack the usual hardening: $hardening"
    echo "lintian finds the binaries hardened"
    ;;

  completion)  # BASH_COMPLETION CLI
    make_part_set "$3"
    mkdir "$scratch/set/folder"
    result=$(cd "$scratch/set" && bash -c '
      source "$1"
      complete_line() {  # the words of a command line; the last is the one completed
        COMP_WORDS=("$2" "${@:3}") COMP_CWORD=$(($# - 2)) COMPREPLY=()
        _kelvora_cli
        printf "%s|" "${COMPREPLY[*]}"
      }
      complete_line x "$2" ""
      complete_line x "$2" split --si
      complete_line x "$2" join ""
      complete_line x "$2" split --output ""
      complete_line x "$2" info rep
      complete_line x "$2" split -s ""
      complete_line x "$2" split -n ""
      complete_line x "$2" split --recovery ""
      complete_line x "$2" split --
      complete_line x "$2" split -s 1M -f -
      complete_line x "$2" split --size=1M --force --
      complete_line x "$2" -
      complete_line x "$2" split --size d' _ "$2" "$3")
    IFS='|' read -r subs size head output prefix sizeValue partsValue recoveryValue splitOptions \
      afterShort afterLong topOptions sizePrefix <<<"$result"
    echo "subcommands: $subs; split --si: $size; join: $head; split --output: $output; info rep: $prefix"
    echo "split -s: '$sizeValue'; -n: '$partsValue'; --recovery: '$recoveryValue'; split --: $splitOptions"
    echo "split -s 1M -f -: $afterShort; split --size=1M --force --: $afterLong; -: $topOptions"
    # A size completes the media's sizes; a count is no file name.
    [ "$sizeValue" = "fat32 cd dvd" ] || fail "split -s offers '$sizeValue', not fat32 cd dvd"
    [ "$sizePrefix" = dvd ] || fail "split --size d completes to '$sizePrefix'"
    [ -z "$partsValue$recoveryValue" ] || fail "file names offered for a count"
    # An option given is not offered again, by any of its names.
    for offered in "$afterShort" "$afterLong"; do
      for option in -s --size -f --force; do
        [[ " $offered " != *" $option "* ]] || fail "offers $option once given: $offered"
      done
      [[ " $offered " == *" --parts "* ]] || fail "no longer offers --parts: $offered"
    done
    [[ " $topOptions " == *" -V "* && " $topOptions " == *" --version "* ]] ||
      fail "the tool's options lack -V: $topOptions"
    [[ " $splitOptions " != *" -V "* ]] || fail "split -- offers -V"
    for option in --help --quiet --size --recovery; do
      [ "$(tr ' ' '\n' <<<"$splitOptions" | grep -cx -- "$option")" = 1 ] ||
        fail "split -- offers $option other than once: $splitOptions"
    done
    [[ " $splitOptions " != *" --version "* ]] || fail "split -- offers --version"
    for sub in split info join; do [[ " $subs " == *" $sub "* ]] || fail "no $sub offered"; done
    [ "$size" = --size ] || fail "split --si completes to '$size'"
    # join takes any file of a set (a continuation part, another tool's piece), so every file.
    [[ $head == *report.dlv* && $head == *folder* && $head == *report.d01* ]] ||
      fail "join offers '$head', not every file and folder"
    [[ $output == *report.d01* ]] || fail "--output offers '$output', not every file"
    [[ $prefix == *report.dlv* && $prefix == *report.d01* ]] ||
      fail "info rep completes to '$prefix'"
    ;;

  zsh-completion)  # ZSH_COMPLETION CLI: what a real zsh completes, typed into it on a terminal
    skip_without zsh zsh
    make_part_set "$3"
    mkdir -p "$scratch/fpath"
    cp "$2" "$scratch/fpath/_kelvora-cli"
    driver="$(cd "$(dirname "$0")" && pwd)/zsh_complete.zsh"
    cli_dir=$(cd "$(dirname "$3")" && pwd)
    complete_line() {  # LINE: the matches, space-separated
      (cd "$scratch/set" && PATH="$cli_dir:$PATH" timeout 30 \
        zsh -f "$driver" "$scratch/fpath" "$1") | sort -u | tr '\n' ' '
    }
    subs=$(complete_line 'kelvora-cli ')
    options=$(complete_line 'kelvora-cli split --')
    size=$(complete_line 'kelvora-cli split --size ')
    given=$(complete_line 'kelvora-cli split --size 1M --')
    recovery=$(complete_line 'kelvora-cli split --recovery ')
    join=$(complete_line 'kelvora-cli join rep')
    info=$(complete_line 'kelvora-cli info --')
    echo "commands: $subs; split --: $options; --size: '$size'; --recovery: '$recovery'"
    echo "join rep: $join; info --: $info"
    for sub in split info join verify repair protect; do
      [[ " $subs " == *" $sub "* ]] || fail "no $sub offered"
    done
    for option in --size --parts --output --force --recovery --quiet --help; do
      [[ " $options " == *" $option "* ]] || fail "split -- does not offer $option"
    done
    [[ " $options " != *" --version "* && " $options " != *" --no-verify "* ]] ||
      fail "split -- offers another command's options: $options"
    echo "split --size 1M --: $given"
    [ "$size" = "cd dvd fat32 " ] || fail "--size offers '$size', not the media's sizes"
    [[ -z ${recovery// /} ]] || fail "file names offered for a count"
    [[ " $given " != *" --size "* && " $given " != *" -s "* && " $given " == *" --parts "* ]] ||
      fail "split --size 1M -- offers '$given'"
    [[ $join == *report.dlv* && $join == *report.d01* ]] || fail "join rep offers '$join'"
    [[ " $info " == *" --json "* && " $info " != *" --output "* ]] || fail "info -- offers '$info'"
    ;;

  man-page)  # MAN_PAGE CLI: one section of exit statuses, and every example a line of its own
    page=$(gzip -dc "$2")
    sections=$(grep -c '^\.SH "\?EXIT STATUS' <<<"$page" || true)
    [ "$sections" = 1 ] || fail "$sections EXIT STATUS sections"
    if grep -n 'Exit status' <<<"$page"; then fail "the exit statuses are repeated"; fi
    # Only lines between .nf and .fi are kept as they are.
    verbatim=$(awk '/^\.nf$/ { keep = 1; next } /^\.fi$/ { keep = 0 } keep' <<<"$page")
    count=0
    for command in "" split info join verify repair protect; do
      # shellcheck disable=SC2086  # no command: the tool's own help
      while IFS= read -r example; do
        line=$(sed -e 's/\\/\\e/g' -e 's/-/\\-/g' <<<"${example#  }")
        grep -qxF -- "$line" <<<"$verbatim" || fail "example not a line of its own: $example"
        count=$((count + 1))
      done < <("$3" $command --help | sed -n '/^Examples:$/,/^$/s/^  kelvora-cli /&/p')
    done
    echo "1 EXIT STATUS section; $count examples, each on a line of its own"
    ;;

  configure)  # SOURCE_DIR: configures a scratch tree with and without the window program
    for mode in "-DKELVORA_BUILD_GUI=ON" "-DKELVORA_BUILD_GUI=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON"; do
      # shellcheck disable=SC2086  # the mode is two options
      cmake -S "$2" -B "$scratch/$RANDOM" --no-warn-unused-cli $mode >"$scratch/log" 2>&1 ||
        { cat "$scratch/log"; fail "configure with $mode failed"; }
      if grep -n -i -B2 -A6 'warning' "$scratch/log"; then fail "configure with $mode warns"; fi
      echo "configure with $mode: no warnings"
    done
    ;;

  *) fail "unknown check $1" ;;
esac
