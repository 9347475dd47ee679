# Structure extraction procedures of the tervan installation.
