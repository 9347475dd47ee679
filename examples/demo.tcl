# A first look at tervan: the parameter database and the option parser.
puts "tervan [info patchlevel]"
