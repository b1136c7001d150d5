#!/usr/bin/perl
# Writes fixture.xls, the .xls twin of the sheet the reader tests write as
# .xlsx (Debian package libspreadsheet-writeexcel-perl). Run once; the result
# is committed.
use strict;
use warnings;
use utf8;
use Spreadsheet::WriteExcel;

my $book = Spreadsheet::WriteExcel->new('fixture.xls') or die;
my $first = $book->add_worksheet('Данные');
my $second = $book->add_worksheet('Другой');
my $dmy = $book->add_format(num_format => 'dd.mm.yyyy');
my $builtin = $book->add_format(num_format => 14);
my $stamp = $book->add_format(num_format => 'dd.mm.yyyy hh:mm:ss');

$first->write_string('C5', 'Текст');
$first->write_number('D5', 1.5);
$first->write_date_time('E5', '2020-02-01T', $dmy);
$first->write_formula('F5', '=D5*2', undef, 3);
$first->write_number('C6', 7700000000000);
$first->write_date_time('D6', '2020-02-01T13:45:30', $stamp);
$first->write_date_time('E6', '2021-12-31T', $builtin);
$first->write_string('F6', '  с пробелами ');
$second->write_string('A1', 'другой лист');
$second->activate();
$book->close();
