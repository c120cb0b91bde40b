// A Russian word list for the Russian number parser's tests, benchmarks and
// fuzz seeds: real case forms of 0-20, the tens, the hundreds and the scale
// words, ordinals with their endings, and the words of the decimals,
// fractions, percentages, temperatures, times and calculations, with the
// two symbols. Add it with AddRusWordList (or as "PPROC_RUSLIST").
#pragma once

namespace rus_test {

// Holds the whole word list as one raw string: after a heading line that starts with "#", each
// line gives a class name, " = " and its forms separated by "|". Forms that contain a blank stand
// in single quotes, as in 'умножить на'. Spellings with ё and with е are separate forms, so a form
// needs its own entry to be listed. A word may belong to several classes: "четверть" is in
// one_fourth and quater, "плюс" in calcu_type, add_ and prefix_phone. Anything typed between the
// raw string's delimiters becomes part of the list, including C++ comments.
inline const char kRussianWordList[] = R"(# Russian number words, one class per line
number_0 = ноль|нуль|ноля|нуля
number_1 = один|одна|одно|одного|одной|одному|одним|одном
number_2 = два|две|двух|двум|двумя
number_3 = три|трёх|трех|трём|тремя
number_4 = четыре|четырёх|четырех|четырём|четырьмя
number_5 = пять|пяти|пятью
number_6 = шесть|шести|шестью
number_7 = семь|семи|семью
number_8 = восемь|восьми|восемью
number_9 = девять|девяти|девятью
number_10 = десять|десяти|десятью
number_11 = одиннадцать|одиннадцати
number_12 = двенадцать|двенадцати
number_13 = тринадцать|тринадцати
number_14 = четырнадцать|четырнадцати
number_15 = пятнадцать|пятнадцати
number_16 = шестнадцать|шестнадцати
number_17 = семнадцать|семнадцати
number_18 = восемнадцать|восемнадцати
number_19 = девятнадцать|девятнадцати
number_20 = двадцать|двадцати
number_30 = тридцать|тридцати
number_40 = сорок|сорока
number_50 = пятьдесят|пятидесяти
number_60 = шестьдесят|шестидесяти
number_70 = семьдесят|семидесяти
number_80 = восемьдесят|восьмидесяти
number_90 = девяносто|девяноста
number_100 = сто|ста
number_200 = двести|двухсот
number_300 = триста|трёхсот
number_400 = четыреста|четырёхсот
number_500 = пятьсот|пятисот
number_600 = шестьсот|шестисот
number_700 = семьсот|семисот
number_800 = восемьсот|восьмисот
number_900 = девятьсот|девятисот
number_1000 = тысяча|тысячи|тысяч|тысячу
number_baiwan = миллион|миллиона|миллионов
number_shiyi = миллиард|миллиарда|миллиардов
number_wanyi = триллион|триллиона|триллионов
number_ord_1 = первый|первая|первое|первого|первой|первому
number_ord_2 = второй|вторая|второе|второго|вторых
number_ord_3 = третий|третья|третье|третьего|третьих
number_ord_4 = четвёртый|четвертый|четвёртая|четвёртого|четвертого|четвёртых
number_ord_5 = пятый|пятая|пятое|пятого|пятой|пятых
number_ord_6 = шестой|шестая|шестого|шестых
number_ord_7 = седьмой|седьмая|седьмого|седьмых
number_ord_8 = восьмой|восьмая|восьмого|восьмых
number_ord_9 = девятый|девятая|девятого|девятых
number_ord_10 = десятый|десятая|десятого|десятых
number_ord_11 = одиннадцатый|одиннадцатого
number_ord_12 = двенадцатый|двенадцатого
number_ord_13 = тринадцатый|тринадцатого
number_ord_14 = четырнадцатый|четырнадцатого
number_ord_15 = пятнадцатый|пятнадцатого
number_ord_16 = шестнадцатый|шестнадцатого
number_ord_17 = семнадцатый|семнадцатого
number_ord_18 = восемнадцатый|восемнадцатого
number_ord_19 = девятнадцатый|девятнадцатого
number_ord_20 = двадцатый|двадцатая|двадцатого
number_ord_30 = тридцатый|тридцатого
number_ord_40 = сороковой|сорокового
number_ord_50 = пятидесятый|пятидесятого
number_ord_60 = шестидесятый|шестидесятого
number_ord_70 = семидесятый|семидесятого
number_ord_80 = восьмидесятый|восьмидесятого
number_ord_90 = девяностый|девяностого
number_ord_100 = сотый|сотого|сотых
number_ord_200 = двухсотый|двухсотого
number_ord_300 = трёхсотый|трёхсотого
number_ord_400 = четырёхсотый|четырёхсотого
number_ord_500 = пятисотый|пятисотого
number_ord_600 = шестисотый|шестисотого
number_ord_700 = семисотый|семисотого
number_ord_800 = восьмисотый|восьмисотого
number_ord_900 = девятисотый|девятисотого
number_ord_1000 = тысячный|тысячного|тысячных
number_ord_2000 = двухтысячный|двухтысячного
number_ord_3000 = трёхтысячный|трёхтысячного
number_ord_4000 = четырёхтысячный|четырёхтысячного
number_ord_5000 = пятитысячный|пятитысячного
number_ord_6000 = шеститысячный|шеститысячного
number_ord_7000 = семитысячный|семитысячного
number_ord_8000 = восьмитысячный|восьмитысячного
number_ord_9000 = девятитысячный|девятитысячного
number_ord_baiwan = миллионный|миллионного
number_ord_shiyi = миллиардный|миллиардного
number_ord_wanyi = триллионный|триллионного
four_behind_point = десятитысячных|десятитысячная
point_flag = целых|целая
point_link = и
one_half = половина|половину|половиной
one_third = треть|трети
one_fourth = четверть|четверти
mixed_fraction = целых|целая
fraction_suffix = части
fraction_link = с
percent_flag = процент|процента|процентов
temp_flag = градус|градуса|градусов
hour = час|часа|часов
minute = минута|минуты|минут
quater = четверть|четверти|четвертью
half = половина|половине|половиной
time_owe = без
calcu_type = плюс|минус|умножить|разделить
add_ = плюс
sub_ = минус
mul_ = 'умножить на'
div_ = разделить|'разделить на'
div_symbol = ÷
temp_symbol = °C
ordnum_suffix_1 = й|я|е
ordnum_suffix_2 = го|му|ой|ом
prefix_phone = плюс
)";

}  // namespace rus_test
