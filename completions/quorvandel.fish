# fish completion of quorvandel: the command word. The words after it are a
# prompt, free text, so nothing is offered there, not even file names.
complete -c quorvandel -f
complete -c quorvandel -n __fish_use_subcommand -a doctor -d 'Show the settings in force and the server status'
complete -c quorvandel -n __fish_use_subcommand -a status -d 'Print the server status'
complete -c quorvandel -n __fish_use_subcommand -a models -d 'Print the models the server offers'
complete -c quorvandel -n __fish_use_subcommand -a users -d 'Print the users the server knows'
complete -c quorvandel -n __fish_use_subcommand -a ask -d 'Print the whole answer to a prompt'
complete -c quorvandel -n __fish_use_subcommand -a chat -d 'Print the answer to a prompt as it arrives'
