#!/usr/bin/perl
# Writes the benchmark's legacy workbooks (BIFF8 in a compound file) with Spreadsheet::WriteExcel.
# The content depends only on the arguments: every cell comes from a fixed pseudo-random sequence
# and the compound file's timestamps are fixed, so two runs make the same bytes.
#
# usage: gen_xls.pl small DIR COUNT [ROWS]    COUNT workbooks of three worksheets, a title row
#                                             and ROWS rows each, like the .xlsx small workload
#        gen_xls.pl grid FILE ROWS COLUMNS [SEED]
#                                             one worksheet of ROWS x COLUMNS cells (the first
#                                             row titles), one text column, the rest numbers
#
# Every worksheet has a header and a footer already, so that "append" has something to append to.
# A workbook over 7 MB needs OLE::Storage_Lite (Debian package libole-storage-lite-perl).
use strict;
use warnings;

use Spreadsheet::WriteExcel;

my $HEADER = '&LDraft &P&REastgate Ltd.';
my $FOOTER = '&L&F&RPrinted &D';
my @REGIONS = ('North', 'South', 'East', 'West', 'Central', 'Overseas');
my @PRODUCTS = ('Ledger paper', 'Fountain pen', 'Ink, blue', 'Ink, black', 'Blotter', 'Quill', 'Envelope C5',
                'Stamp pad', 'Paper clips', 'Binder');
# 2024-01-01 00:00:00 as localtime's list: the compound file's creation and change times.
my @FIXED_TIME = (0, 0, 0, 1, 0, 124);

# A 31-bit linear congruential sequence; every product stays below 2**63, so Perl keeps it exact.
my $state;
sub seed { $state = ($_[0] * 7919 + 12345) % 2147483648; }
sub next_random { $state = ($state * 1103515245 + 12345) % 2147483648; return $state; }

sub new_workbook {
    my ($path) = @_;
    my $workbook = Spreadsheet::WriteExcel->new($path) or die "gen_xls.pl: cannot create $path: $!\n";
    $workbook->{_localtime} = [@FIXED_TIME];
    return $workbook;
}

sub make_small {
    my ($dir, $count, $rows) = @_;
    -d $dir or mkdir $dir or die "gen_xls.pl: cannot make the folder $dir: $!\n";
    for my $i (1 .. $count) {
        my $path = sprintf('%s/book%04d.xls', $dir, $i);
        seed($i);
        my $workbook = new_workbook($path);
        my $money = $workbook->add_format(num_format => '#,##0.00');
        for my $name ('Sales', 'Returns', 'Summary') {
            my $sheet = $workbook->add_worksheet($name);
            $sheet->write_string(0, $_, ('Region', 'Product', 'Units', 'Unit price', 'Amount')[$_]) for 0 .. 4;
            for my $r (1 .. $rows) {
                my ($a, $b) = (next_random(), next_random());
                my $units = $a % 500 + 1;
                my $price = ($b % 10000) / 100;
                $sheet->write_string($r, 0, $REGIONS[$a % 6]);
                $sheet->write_string($r, 1, $PRODUCTS[$b % 10]);
                $sheet->write_number($r, 2, $units);
                $sheet->write_number($r, 3, $price, $money);
                $sheet->write_number($r, 4, $units * $price, $money);
            }
            $sheet->set_header($HEADER);
            $sheet->set_footer($FOOTER);
        }
        $workbook->close() or die "gen_xls.pl: saving $path failed: $!\n";
    }
}

sub make_grid {
    my ($path, $rows, $columns, $variant) = @_;
    seed(($rows * 1000 + $columns) * 31 + $variant);
    my $workbook = new_workbook($path);
    my $sheet = $workbook->add_worksheet('Data');
    $sheet->set_header($HEADER);
    $sheet->set_footer($FOOTER);
    $sheet->write_string(0, $_, 'Column ' . ($_ + 1)) for 0 .. $columns - 1;
    for my $r (1 .. $rows - 1) {
        for my $c (0 .. $columns - 1) {
            my $v = next_random();
            if ($c == 1) { $sheet->write_string($r, $c, $PRODUCTS[$v % 10]); }
            elsif ($c % 3 == 0) { $sheet->write_number($r, $c, $v % 100000); }
            else { $sheet->write_number($r, $c, ($v % 1000000) / 100); }
        }
    }
    $workbook->close() or die "gen_xls.pl: saving $path failed: $!\n";
}

my $usage = "usage: gen_xls.pl small DIR COUNT [ROWS]\n       gen_xls.pl grid FILE ROWS COLUMNS [SEED]\n";
my $what = shift // '';
if ($what eq 'small' && @ARGV >= 2 && @ARGV <= 3) {
    my ($dir, $count, $rows) = (@ARGV, 40);
    die $usage unless $count > 0 && $rows > 0 && $rows < 65536;
    make_small($dir, $count, $rows);
} elsif ($what eq 'grid' && @ARGV >= 3 && @ARGV <= 4) {
    my ($path, $rows, $columns, $variant) = (@ARGV, 0);
    # BIFF8 holds at most 65,536 rows and 256 columns.
    die $usage unless $rows > 1 && $rows <= 65536 && $columns > 1 && $columns <= 256;
    make_grid($path, $rows, $columns, $variant);
} else {
    die $usage;
}
