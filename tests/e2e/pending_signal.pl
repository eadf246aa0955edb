#!/usr/bin/perl
# Runs a command with a signal blocked and already pending, as a signal that arrives just
# before the command could act on it: a blocked signal stays pending across exec.
#
#   pending_signal.pl NAME COMMAND [ARG...]     (NAME as USR1)
use strict;
use warnings;
use POSIX qw(sigprocmask SIG_BLOCK);

my $name = shift @ARGV;
my $number = eval "POSIX::SIG$name()" or die "pending_signal.pl: no signal SIG$name\n";
sigprocmask(SIG_BLOCK, POSIX::SigSet->new($number)) or die "pending_signal.pl: $!\n";
kill $name, $$;
exec { $ARGV[0] } @ARGV or die "pending_signal.pl: cannot run $ARGV[0]: $!\n";
