# bash completion for morvane-cli: options, formats, hash methods, class letters and file names.
# Uses only bash's own compgen, so it works with or without the bash-completion package.
_morvane_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--format=c": bash splits the word at "=", so the option is two words back.
  if [[ $cur == = ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  local IFS=$'\n'
  case $prev in
    -f | --format | --hand-out-format)
      COMPREPLY=($(compgen -W $'text\ncsv\ntsv\njson\nchpasswd\nods' -- "$cur"))
      return
      ;;
    --hash)
      COMPREPLY=($(compgen -W $'yescrypt\nsha512crypt\nsha256crypt\nbcrypt' -- "$cur"))
      return
      ;;
    --word-case)
      COMPREPLY=($(compgen -W $'lower\ntitle\nupper\nrandom' -- "$cur"))
      return
      ;;
    --hand-out)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    -u | --users | -o | --output | --word-list)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      [[ $cur == - || -z $cur ]] && COMPREPLY+=(-)
      return
      ;;
    -c | --classes)
      # One more class letter each time: U, L, N, S, each at most once.
      local letter
      COMPREPLY=()
      for letter in U L N S; do
        [[ $cur == *"$letter"* ]] || COMPREPLY+=("$cur$letter")
      done
      compopt -o nospace 2>/dev/null
      return
      ;;
    -l | --length | -n | --count | -m | --mask | -s | --special-set | -x | --exclude | -w | --words | --separator | \
      --min-count | --separator-set | --pad-digits | --pad-symbols | --min-word-length | --max-word-length)
      COMPREPLY=()
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W $'--classes\n--length\n--count\n--mask\n--special-set\n--enumerate\n--users\n--output\n--format\n--hand-out\n--hand-out-format\n--hash\n--rounds\n--words\n--separator\n--separator-set\n--pad-digits\n--pad-symbols\n--word-list\n--word-case\n--min-word-length\n--max-word-length\n--each-class\n--min-count\n--pronounceable\n--exclude-similar\n--exclude\n--entropy\n--quiet\n--help\n--version\n-c\n-l\n-n\n-m\n-s\n-e\n-u\n-o\n-f\n-w\n-a\n-B\n-x\n-E\n-q\n-h\n-V' -- "$cur"))
  fi
}
complete -F _morvane_cli morvane-cli
