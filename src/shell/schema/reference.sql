-- Reference rows of the template project. The Fisher table is computed by
-- tools/make_template; the normative tables come from data/normative/*.csv
-- when such files exist (a CSV file replaces the rows given here for its
-- table).

-- Objects of the change history: every ribbon command and the other objects
-- that commands name explicitly.
INSERT INTO Objects (ProgName, ObjName) VALUES
  ('aNew',              'Новая база данных'),
  ('aOpen',             'Открытие базы данных'),
  ('aSaveAs',           'Сохранение базы данных с другим именем'),
  ('aDeleteAllParcels', 'Удаление всех земельных участков'),
  ('aCompress',         'Сжатие базы данных'),
  ('aProperties',       'Настройки'),
  ('aUsers',            'Пользователи'),
  ('aUserChange',       'Смена пользователя'),
  ('aHistory',          'История изменений'),
  ('aExit',             'Выход'),
  ('aParcels',          'Все ВР - Все земельные участки'),
  ('aType1',            '1 ВР - Земельные участки'),
  ('aAgroZone',         '1 ВР - Агроклиматические подзоны'),
  ('aRegPochvy',        '1 ВР - Почвенные разности'),
  ('aVegetableCost',    '1 ВР - Цены на продукцию'),
  ('aZors',             '1 ВР - Перечень землепользований'),
  ('aZatraty',          '1 ВР - Затраты на возделывание'),
  ('aZorPochvy',        '1 ВР - Почвенные разности по землепользованиям'),
  ('aType2',            '2 ВР - Земельные участки'),
  ('aFactors',          '3 ВР - Факторы стоимости'),
  ('aAnalogs',          '3 ВР - Объекты-аналоги'),
  ('aFactorsData',      '3 ВР - Участки в разрезе факторов стоимости'),
  ('aGroups',           '3 ВР - Группировка участков'),
  ('aParcelsSt3',       '3 ВР - Определение стоимости'),
  ('aType4',            '4 ВР - Земельные участки'),
  ('aType5',            '5 ВР - Земельные участки'),
  ('aType6',            '6 ВР - Земельные участки'),
  ('aType7',            '7 ВР - Земельные участки'),
  ('aType1Calc',        '1 ВР - УПКС и КС ЗУ'),
  ('aYields',           '1 ВР - Нормативная урожайность'),
  ('aValDoxod',         '1 ВР - Удельный валовой доход'),
  ('aZatrVU',           '1 ВР - Затраты на возделывание и уборку культур'),
  ('aZorSevooborot',    '1 ВР - Структура севооборотов'),
  ('aZorSevooborot2',   '1 ВР - Расчетные севообороты'),
  ('aZorPochvyUPKS',    '1 ВР - УПКСЗ по почвенным разностям'),
  ('aType2Calc',        '2 ВР - УПКС и КС ЗУ'),
  ('aType3Calc',        '3 ВР - УПКС и КС ЗУ'),
  ('aType4Calc',        '4 ВР - УПКС и КС ЗУ'),
  ('aType5Calc',        '5 ВР - УПКС и КС ЗУ'),
  ('aType6Calc',        '6 ВР - УПКС и КС ЗУ'),
  ('aType7Calc',        '7 ВР - УПКС и КС ЗУ'),
  ('aParcelsTotal',     'Все ВР - УПКС и КС ЗУ'),
  ('aStatInfo',         'Показатели по районам в разрезе сегментов'),
  ('aStatInfo2',        'Показатели по районам в разрезе видов расчетов'),
  ('aStatInfo3',        'Показатели по районам в разрезе подгрупп 3 ВР'),
  ('aDistrSCCostXML',   'Выгрузка в XML по районам'),
  ('aFdXML',            'Выгрузка в Фонд данных ГКО'),
  ('aIerXml',           'Выгрузка в XML IER'),
  ('aNewBase',          'Создание новой базы данных'),
  ('aProperties_',      'Настройки проекта'),
  ('aAnalogs3',         '3 ВР - Объекты-аналоги группы'),
  ('frmLoadOKS',        'Загрузка объектов капитального строительства'),
  ('frmEcoInd',         '1 ВР - Экономические показатели');

-- Operations of the change history: every operation name the commands pass.
INSERT INTO Operations (ProgName, OpName) VALUES
  ('tbAdd',              'Добавление'),
  ('tbEdit',             'Редактирование'),
  ('tbDelete',           'Удаление'),
  ('tbDeleteAll',        'Удаление всех записей'),
  ('tbModify',           'Групповое изменение'),
  ('tbLoadExcel',        'Загрузка из электронной таблицы'),
  ('tbExportExcel',      'Выгрузка в электронную таблицу'),
  ('tbLoadXML',          'Загрузка из XML'),
  ('tbSaveXML',          'Выгрузка в XML'),
  ('tbSaveSCXML',        'Выгрузка УПКС в XML'),
  ('tbSaveIERXML',       'Выгрузка в XML IER'),
  ('tbSaveFDXML',        'Выгрузка в Фонд данных ГКО'),
  ('tbCalcSpecificCost', 'Расчет УПКС'),
  ('tbCalcCost',         'Расчет кадастровой стоимости'),
  ('tbCalcSCCost',       'Расчет УПКС по смежным участкам'),
  ('tbSSInfo',           'Расчет показателей по районам'),
  ('frmLoadOKS',         'Загрузка объектов капитального строительства'),
  ('frmNewDB',           'Создание базы данных'),
  ('cbEtalon',           'Выбор эталонного участка'),
  ('cbStatModeling',     'Статистическое моделирование'),
  ('rbLinModel',         'Выбор линейной модели'),
  ('rbMulModel',         'Выбор мультипликативной модели'),
  ('rbExpModel',         'Выбор экспоненциальной модели'),
  ('tbAddGroup',         'Добавление группировки'),
  ('tbEditGroupName',    'Переименование группировки'),
  ('tbDelGroup',         'Удаление группировки'),
  ('tbAddFactor',        'Добавление фактора'),
  ('tbEditFactor',       'Изменение фактора'),
  ('tbDelFactor',        'Удаление фактора'),
  ('tbEnterRange',       'Сохранение диапазонов'),
  ('tbBuildGroups',      'Построение групп'),
  ('tbDelBreak',         'Удаление разбиения на группы'),
  ('tbAddRange',         'Добавление диапазона'),
  ('tbDelRange',         'Удаление диапазона');

-- The evaluation crops in crop order; hayfield and pasture are priced with
-- crop 6. The coefficients are normative data (data/normative/Vegetables.csv).
INSERT INTO Vegetables (ID, "Name") VALUES
  (1,  'Пшеница озимая'),
  (2,  'Ячмень'),
  (3,  'Пшеница яровая'),
  (4,  'Рожь'),
  (5,  'Картофель'),
  (6,  'Многолетние травы'),
  (7,  'Однолетние травы'),
  (8,  'Кукуруза на силос'),
  (9,  'Кукуруза на зерно'),
  (10, 'Лен-долгунец'),
  (11, 'Сахарная свекла'),
  (12, 'Подсолнечник'),
  (13, 'Соя'),
  (14, 'Чистый пар'),
  (15, 'Сенокос'),
  (16, 'Пастбище');

-- Suitability of a soil: the three kinds of use.
INSERT INTO PriznakiPrigodn (ID, Priznak) VALUES
  (1, 'Пашня'),
  (2, 'Сенокос'),
  (3, 'Пастбище');

-- Settings every project must hold.
INSERT INTO ProjectData2 (VarName, VarValue) VALUES
  ('TypeCost6', '2'),
  ('LenSCCost', '4'),
  ('LenCost',   '4');
