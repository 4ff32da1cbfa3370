# bash completion of quorvandel: the command word. The words after it are a
# prompt, free text, so nothing is offered there.
_quorvandel() {
  COMPREPLY=()
  if [ "$COMP_CWORD" -eq 1 ]; then
    mapfile -t COMPREPLY < <(compgen -W 'doctor status models users ask chat' -- "${COMP_WORDS[1]}")
  fi
}
complete -F _quorvandel quorvandel
